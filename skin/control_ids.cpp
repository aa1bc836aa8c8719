/*
 * Translates between control ids and `func` names in both directions by a linear search of one
 * fixed table. ControlName gives the name for an id and ControlIdByName gives the id for a name.
 * Each returns the first entry that matches; a miss gives null or -1, the same -1 a control keeps
 * when its name is unknown.
 */
#include "skin/control_ids.h"

#include <cstring>

namespace {

// The name points at a string literal, so entries own nothing and the table can be constexpr.
struct Entry {
    int id;
    const char* name;
};

// The ids rise one at a time, except that 12423 and 12424 have no entry: ControlName returns null
// for them and no name maps to them.
constexpr Entry kControls[] = {
    {12345, "close"},
    {12346, "close_uninstall"},
    {12347, "disagree"},
    {12348, "agree"},
    {12349, "back"},
    {12350, "next"},
    {12351, "single_install_button_cancel_update"},
    {12352, "single_install_button_cancel"},
    {12353, "single_install_button_browse"},
    {12354, "single_install_button_install"},
    {12355, "single_install_checkbox_terms"},
    {12356, "single_install_checkbox_details"},
    {12357, "single_install_checkbox_guest"},
    {12358, "single_install_checkbox_icon_desktop"},
    {12359, "single_install_checkbox_icon_programs"},
    {12360, "single_install_checkbox_icon_startmenu"},
    {12361, "single_install_button_guest"},
    {12362, "single_install_button_terms"},
    {12363, "single_install_progress"},
    {12364, "single_install_text_progress_info"},
    {12365, "single_install_text_folder"},
    {12366, "single_install_sprite_hide"},
    {12367, "single_install_spriterange_wait"},
    {12368, "single_install_text_create_shortcuts"},
    {12369, "single_install_text_client_parametrs"},
    {12370, "language"},
    {12371, "back_icons"},
    {12372, "next_icons"},
    {12373, "cancel_icons"},
    {12374, "portable_help"},
    {12375, "back_extapp"},
    {12376, "next_extapp"},
    {12377, "cancel_extapp"},
    {12378, "button_extapp_help_1"},
    {12379, "button_extapp_help_2"},
    {12380, "button_extapp_help_3"},
    {12381, "checkbox_extapp_1"},
    {12382, "checkbox_extapp_2"},
    {12383, "checkbox_extapp_3"},
    {12384, "cancel_destfolder"},
    {12385, "cancel_download"},
    {12386, "cancel_progress"},
    {12387, "cancel_firstpage"},
    {12388, "change_folder"},
    {12389, "checkbox_guest"},
    {12390, "launch"},
    {12391, "uninstall"},
    {12392, "cancelUninstall"},
    {12393, "checkbox_icon_desktop"},
    {12394, "checkbox_icon_programs"},
    {12395, "checkbox_icon_startmenu"},
    {12396, "mblistbox"},
    {12397, "terms"},
    {12398, "errors"},
    {12399, "folder"},
    {12400, "download_info"},
    {12401, "progress_info"},
    {12402, "download_progress"},
    {12403, "progress_progress"},
    {12404, "applyupdate_info"},
    {12405, "launching_info"},
    {12406, "firstpage_info"},
    {12407, "mbox_yes"},
    {12408, "mbox_no"},
    {12409, "mbox_ok"},
    {12410, "mbox_retry"},
    {12411, "mbox_cancel"},
    {12412, "caption"},
    {12413, "headline_terms_info"},
    {12414, "headline_icons_info"},
    {12415, "headline_dest_info"},
    {12416, "headline_download_info"},
    {12417, "headline_download_launch_info"},
    {12418, "headline_uninstall_info"},
    {12419, "headline_uninstall_close_info"},
    {12420, "headline_progress_info"},
    {12421, "headline_extapp_info"},
    {12422, "headline_firstpage_info"},
    {12425, "text_clicklaunch"},
    {12426, "text_downloadcompleted"},
    {12427, "text_programwill"},
    {12428, "text_wantuninstall"},
};

}  // namespace

// The returned pointer points into the static table and stays valid for the program's life; it is
// null when no entry has the id.
const char* ControlName(int id) {
    for (const Entry& e : kControls) {
        if (e.id == id) return e.name;
    }
    return nullptr;
}

// A null name gives -1 before any comparison, because strcmp must not receive null. Otherwise the
// match is exact and case-sensitive, so "cancelUninstall" matches only with that capital letter.
int ControlIdByName(const char* name) {
    if (!name) return -1;
    for (const Entry& e : kControls) {
        if (std::strcmp(e.name, name) == 0) return e.id;
    }
    return -1;
}
