/*
 * Checks stream-editor arguments against a fixed option table and rebuilds them in one canonical
 * order. Run walks the arguments once: long and short options are looked up in kOptions and handed
 * to Apply, which appends the canonical spelling and any checked value to options_, while operands
 * are collected as they come. After the walk the file operands are checked with File and placed
 * behind the options and a "--". Checker holds references to the caller's root and error string,
 * so it lives only for one CheckSedArguments call.
 */
#include "actions/sed_arguments.h"

#include <algorithm>
#include <string_view>

#include "common/safe_path.h"

namespace {

enum class Value { None, Required, Optional };

struct Option {
    char shortName;         // 0: long form only
    std::string_view name;  // long name without "--"
    Value value;
    std::string_view spelling;  // the canonical option; empty: dropped (always added anyway)
};

// Every option the editor accepts. Several long names may share one canonical spelling.
constexpr Option kOptions[] = {
    {'n', "quiet", Value::None, "-n"},           {0, "silent", Value::None, "-n"},
    {'e', "expression", Value::Required, "-e"},  {'f', "file", Value::Required, "-f"},
    {'E', "regexp-extended", Value::None, "-E"}, {'r', "", Value::None, "-E"},
    {'s', "separate", Value::None, "-s"},        {'z', "null-data", Value::None, "-z"},
    {0, "zero-terminated", Value::None, "-z"},   {'u', "unbuffered", Value::None, "-u"},
    {'b', "binary", Value::None, "-b"},          {'i', "in-place", Value::Optional, "--in-place"},
    {'l', "line-length", Value::Required, "-l"}, {0, "posix", Value::None, "--posix"},
    {0, "debug", Value::None, "--debug"},        {0, "sandbox", Value::None, ""},
};

// Linear search; the first table entry with this letter wins.
const Option* FindShort(char c) {
    for (const Option& o : kOptions) {
        if (o.shortName == c) return &o;
    }
    return nullptr;
}

const Option* FindLong(std::string_view name) {
    for (const Option& o : kOptions) {
        // The empty-name test makes an empty name, as in "--=x", match nothing rather than the -r
        // entry, which has no long name.
        if (!o.name.empty() && o.name == name) return &o;
    }
    return nullptr;
}

class Checker {
public:
    Checker(const std::string& root, std::string& error) : root_(root), error_(error) {}

    // Stores the reason and returns false, so a check can end with return Fail(...).
    bool Fail(std::string reason) {
        error_ = std::move(reason);
        return false;
    }

    // A file name from the arguments, '\' read as '/', confined to the root.
    bool File(std::string_view name, std::string& out) {
        // name may view the same string as out (Run passes one operand as both), so the copy is
        // taken before out is overwritten.
        std::string converted(name);
        std::replace(converted.begin(), converted.end(), '\\', '/');
        if (converted == "-") return Fail("standard input is not an editor input");
        std::string resolved, reason;
        // The resolved path serves only the check; out keeps the relative name with '/'
        // separators.
        if (!ResolveInside(root_, converted, resolved, reason)) {
            return Fail("file refused (" + reason + ")");
        }
        out = std::move(converted);
        return true;
    }

    bool Apply(const Option& option, const std::string* value, const std::string& shown) {
        // --sandbox has an empty spelling: it is accepted and left out of the canonical request.
        if (option.spelling.empty()) return true;
        if (option.value == Value::None) {
            options_.emplace_back(option.spelling);
            return true;
        }
        if (option.value == Value::Optional) {
            // Example: "-i" or "--in-place" gives "--in-place"; "-i.bak" gives "--in-place=.bak".
            if (!value || value->empty()) {
                options_.emplace_back(option.spelling);
                return true;
            }
            // A NUL byte in the suffix is refused as well.
            if (value->find_first_of("/\\*") != std::string::npos ||
                value->find('\0') != std::string::npos) {
                return Fail("backup suffix \"" + *value + "\" would place the backup elsewhere");
            }
            options_.push_back(std::string(option.spelling) + "=" + *value);
            return true;
        }
        if (!value) return Fail("option " + shown + " needs a value");
        // checked starts as the given value; only -f replaces it with the converted file name.
        std::string checked = *value;
        if (option.spelling == "-f") {
            haveScript_ = true;
            if (!File(*value, checked)) return false;
        } else if (option.spelling == "-e") {
            haveScript_ = true;
        } else if (option.spelling == "-l") {
            // At most 9 digits, so the number stays below one billion.
            if (value->empty() || value->size() > 9 ||
                value->find_first_not_of("0123456789") != std::string::npos) {
                return Fail("line length \"" + *value + "\" is not a number");
            }
        }
        // A value always becomes its own argument after the option: "-es/a/b/" gives "-e" and
        // "s/a/b/".
        options_.emplace_back(option.spelling);
        options_.push_back(std::move(checked));
        return true;
    }

    // "--name" or "--name=value"; next is the following argument, taken for a required value.
    bool Long(const std::string& arg, const std::vector<std::string>& args, std::size_t& i) {
        // Run calls Long only for arguments that start with "--" and are longer than it.
        const std::string_view body = std::string_view(arg).substr(2);
        const std::size_t eq = body.find('=');
        const std::string_view name = body.substr(0, eq);
        const Option* option = FindLong(name);
        if (!option) return Fail("option --" + std::string(name) + " is not allowed");
        const std::string shown = "--" + std::string(name);
        if (eq != std::string_view::npos) {
            if (option->value == Value::None) return Fail("option " + shown + " takes no value");
            const std::string value(body.substr(eq + 1));
            return Apply(*option, &value, shown);
        }
        if (option->value == Value::Required) {
            // With no next argument Apply gets no value and refuses the option.
            if (i + 1 >= args.size()) return Apply(*option, nullptr, shown);
            return Apply(*option, &args[++i], shown);
        }
        return Apply(*option, nullptr, shown);
    }

    // "-abc": flags, then at most one option with a value, which takes the rest of the group
    // or, when nothing follows in the group and the value is required, the next argument.
    bool Short(const std::string& arg, const std::vector<std::string>& args, std::size_t& i) {
        for (std::size_t j = 1; j < arg.size(); ++j) {
            const Option* option = FindShort(arg[j]);
            const std::string shown = std::string("-") + arg[j];
            if (!option) return Fail("option " + shown + " is not allowed");
            if (option->value == Value::None) {
                if (!Apply(*option, nullptr, shown)) return false;
                continue;
            }
            const std::string rest = arg.substr(j + 1);
            // An optional value is never taken from the next argument: "-i" followed by "x" leaves
            // "x" an operand, and "-ni" gives "-n" then "--in-place".
            if (!rest.empty() || option->value == Value::Optional) {
                return Apply(*option, &rest, shown);
            }
            // The next argument is consumed as the value even when it begins with '-'.
            if (i + 1 >= args.size()) return Apply(*option, nullptr, shown);
            return Apply(*option, &args[++i], shown);
        }
        return true;
    }

    bool Run(const std::vector<std::string>& args, std::vector<std::string>& canonical) {
        std::vector<std::string> operands;
        bool optionsEnded = false;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            // A lone "-" and every argument after the first "--" are operands; a later "--" is an
            // operand too.
            if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
                operands.push_back(arg);
            } else if (arg == "--") {
                optionsEnded = true;
            } else if (arg[1] == '-') {
                if (!Long(arg, args, i)) return false;
            } else if (!Short(arg, args, i)) {
                return false;
            }
        }
        std::size_t first = 0;
        if (!haveScript_) {
            // Without -e or -f the first operand is the script, so it is not checked as a file
            // name.
            if (operands.empty()) return Fail("no script");
            first = 1;
        }
        // At least one file must follow the script, so the editor never reads standard input.
        if (first >= operands.size()) return Fail("no input file");
        for (std::size_t k = first; k < operands.size(); ++k) {
            if (!File(operands[k], operands[k])) return false;
        }
        // options_ is moved out here, so a Checker serves a single Run.
        canonical = std::move(options_);
        canonical.emplace_back("--");
        canonical.insert(canonical.end(), operands.begin(), operands.end());
        return true;
    }

private:
    // References to the caller's strings: the Checker must not outlive the call that made it.
    const std::string& root_;
    std::string& error_;
    std::vector<std::string> options_;
    bool haveScript_ = false;
};

}  // namespace

bool CheckSedArguments(const std::vector<std::string>& args, const std::string& root,
                       std::vector<std::string>& canonical, std::string& error) {
    Checker checker(root, error);
    return checker.Run(args, canonical);
}
