// rarpack: packs files and folders into a store-only RAR archive.
//
//   rarpack [--rar4|--rar5] OUTPUT.rar INPUT...
//
// An INPUT is NAME=PATH (the file PATH as member NAME, '\' separators), a file PATH (member named
// after the file), or a folder PATH/ (everything below it, named relative to it, folders as
// folder entries, in sorted order so the same tree always gives the same archive). The default
// format is RAR 5. Exit code 0 on success, 1 on any failure with the reason on stderr.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "tools/rar/rar_writer.h"

namespace {

namespace fs = std::filesystem;
using rarwriter::FileMember;

struct Failure {
    std::string message;
};

std::string MemberName(const fs::path& relative) {
    std::string name;
    for (const fs::path& part : relative) {
        if (!name.empty()) name += '\\';
        name += part.string();
    }
    return name;
}

// Everything below the folder, sorted by member name (a folder sorts before its contents).
void AddFolder(const std::string& folder, std::vector<FileMember>& members) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw Failure{"not a folder: " + folder};
    std::vector<FileMember> found;
    fs::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string path = entry.path().string();
        FileMember member{MemberName(entry.path().lexically_relative(folder)), path, false};
        if (entry.is_symlink(ec) && entry.is_directory(ec)) {
            throw Failure{"symbolic link to a folder is not supported: " + path};
        } else if (entry.is_directory(ec)) {
            member.folder = true;
            member.sourcePath.clear();
        } else if (!entry.is_regular_file(ec)) {
            throw Failure{"neither a file nor a folder: " + path};
        }
        found.push_back(std::move(member));
    }
    if (ec) throw Failure{"cannot list " + folder + ": " + ec.message()};
    std::sort(found.begin(), found.end(),
              [](const FileMember& a, const FileMember& b) { return a.name < b.name; });
    members.insert(members.end(), found.begin(), found.end());
}

void AddInput(const std::string& input, std::vector<FileMember>& members) {
    const std::size_t equals = input.find('=');
    if (equals != std::string::npos) {
        const std::string name = input.substr(0, equals);
        const std::string path = input.substr(equals + 1);
        if (name.empty() || path.empty()) throw Failure{"expected NAME=PATH: " + input};
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) throw Failure{"not a file: " + path};
        members.push_back({name, path, false});
        return;
    }
    if (input.back() == '/') {
        AddFolder(input, members);
        return;
    }
    std::error_code ec;
    if (fs::is_directory(input, ec)) {
        throw Failure{input + " is a folder: write " + input + "/ to pack what is below it"};
    }
    if (!fs::is_regular_file(input, ec)) throw Failure{"not a file: " + input};
    members.push_back({fs::path(input).filename().string(), input, false});
}

// Two members of one name would make lookups by name ambiguous.
void CheckUniqueNames(const std::vector<FileMember>& members) {
    std::set<std::string> names;
    for (const FileMember& member : members) {
        std::string name = member.name;
        std::replace(name.begin(), name.end(), '/', '\\');
        while (member.folder && !name.empty() && name.back() == '\\') name.pop_back();
        if (!names.insert(name).second) throw Failure{"two members named " + name};
    }
}

int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    rarwriter::Format format = rarwriter::Format::Rar5;
    std::size_t next = 0;
    for (; next < args.size() && args[next].rfind("--", 0) == 0; ++next) {
        if (args[next] == "--rar4") {
            format = rarwriter::Format::Rar4;
        } else if (args[next] == "--rar5") {
            format = rarwriter::Format::Rar5;
        } else {
            throw Failure{"unknown option " + args[next]};
        }
    }
    if (args.size() - next < 2) {
        throw Failure{
            "usage: rarpack [--rar4|--rar5] OUTPUT.rar INPUT...\n"
            "  INPUT: NAME=PATH, a file PATH, or a folder PATH/"};
    }
    const std::string output = args[next++];
    std::vector<FileMember> members;
    for (; next < args.size(); ++next) {
        if (args[next].empty()) throw Failure{"empty input"};
        AddInput(args[next], members);
    }
    CheckUniqueNames(members);
    std::string error;
    if (!rarwriter::WriteFile(output, members, format, &error)) throw Failure{error};
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const Failure& failure) {
        std::cerr << "rarpack: " << failure.message << "\n";
    } catch (const std::exception& e) {
        std::cerr << "rarpack: " << e.what() << "\n";
    }
    return 1;
}
