/*
 * Maps a control's name to the language string index the controller puts on that control, so a
 * rendered step shows the texts a theme author will see. Back and Next names are checked first,
 * and the arrow flag picks between two indices for them. Every other name is looked up in a fixed
 * table, and a name that is not in it gives -1.
 */
#include "tools/skinshot/captions.h"

namespace skinshot {

namespace {

// One table row: a control name paired with the index of its language string. The names point at
// string literals, so the table needs no storage of its own.
struct Caption {
    std::string_view name;
    int string;
};

// Several names share an index; for example, every cancel button takes 37. A lookup stops at the
// first matching row, so a name listed twice would only ever give its first index.
constexpr Caption kCaptions[] = {
    {"disagree", 31},
    {"agree", 32},
    {"firstpage_info", 26},
    {"portable_help", 50},
    {"button_extapp_help_1", 50},
    {"button_extapp_help_2", 50},
    {"button_extapp_help_3", 50},
    {"change_folder", 38},
    {"checkbox_guest", 39},
    {"checkbox_icon_desktop", 41},
    {"checkbox_icon_programs", 40},
    {"checkbox_icon_startmenu", 42},
    {"launch", 43},
    {"uninstall", 48},
    {"cancel_icons", 37},
    {"cancel_extapp", 37},
    {"cancelUninstall", 37},
    {"cancel_destfolder", 37},
    {"cancel_download", 37},
    {"cancel_progress", 37},
    {"cancel_firstpage", 37},
    {"mbox_cancel", 37},
    {"close_uninstall", 49},
    {"mbox_yes", 44},
    {"mbox_no", 45},
    {"mbox_ok", 46},
    {"mbox_retry", 47},
    {"headline_terms_info", 61},
    {"headline_icons_info", 68},
    {"headline_dest_info", 63},
    {"headline_download_info", 75},
    {"headline_download_launch_info", 65},
    {"headline_uninstall_info", 67},
    {"headline_uninstall_close_info", 67},
    {"headline_progress_info", 69},
    {"headline_extapp_info", 70},
    {"headline_firstpage_info", 71},
    {"text_clicklaunch", 78},
    {"text_downloadcompleted", 79},
    {"text_programwill", 80},
    {"text_wantuninstall", 81},
    {"single_install_checkbox_terms", 32},
    {"single_install_checkbox_details", 51},
    {"single_install_button_terms", 61},
    {"single_install_button_browse", 52},
    {"single_install_button_install", 53},
    {"single_install_button_cancel", 37},
    {"single_install_button_cancel_update", 37},
    {"single_install_checkbox_icon_desktop", 41},
    {"single_install_checkbox_icon_startmenu", 42},
    {"single_install_checkbox_icon_programs", 40},
    {"single_install_checkbox_guest", 39},
    {"single_install_button_guest", 50},
    {"single_install_text_create_shortcuts", 56},
    {"single_install_text_client_parametrs", 57},
};

}  // namespace

// The Back and Next families are decided here before the table is searched, so the table holds
// none of them. For example, "back_icons" gives 33 when backNextArrows is set and 35 when it is
// not.
int CaptionStringId(std::string_view name, bool backNextArrows) {
    if (name == "back" || name == "back_icons" || name == "back_extapp") {
        return backNextArrows ? 33 : 35;
    }
    if (name == "next" || name == "next_icons" || name == "next_extapp") {
        return backNextArrows ? 34 : 36;
    }
    // A plain linear scan. A name in no row, such as "headline_unknown", falls through to -1, and
    // the control keeps its own text.
    for (const Caption& caption : kCaptions) {
        if (caption.name == name) return caption.string;
    }
    return -1;
}

}  // namespace skinshot
