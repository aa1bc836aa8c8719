/*
 * RAII helpers for isolated tests. TempDir creates a unique folder under the system temp directory
 * with mkdtemp and removes it, with all its contents, when destroyed. ScopedEnv sets an
 * environment variable and, when destroyed, restores the old value or unsets it.
 * IsolatedSystemTest points five variables into its TempDir. Members are built in declaration
 * order, so root_ exists before the ScopedEnv values use its path, and they are restored before
 * the folder is removed.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "launcher-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in the string's buffer.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // Errors go into ec, so the destructor never throws; a folder it cannot list or remove stays
    // behind.
    std::error_code ec;
    // Tests may leave read-only files behind; make everything writable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Adds owner read, write and execute without clearing any other bits.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is kept only when the variable was set, so a variable that was unset before is
    // unset again rather than left empty.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

IsolatedSystemTest::IsolatedSystemTest()
    : sysroot_("LAUNCHER_SYSTEM_ROOT", root_ / "sys"),
      home_("HOME", root_ / "home"),
      config_("XDG_CONFIG_HOME", root_ / "home/.config"),
      data_("XDG_DATA_HOME", root_ / "home/.local/share"),
      tmp_("TMPDIR", root_ / "tmp") {
    // Creates sys, home/.config (and with it home) and tmp; home/.local/share is not created.
    std::filesystem::create_directories(root_ / "sys");
    std::filesystem::create_directories(root_ / "home/.config");
    std::filesystem::create_directories(root_ / "tmp");
}

std::string ReadFileOrEmpty(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A missing or unreadable file gives an empty string.
    s << in.rdbuf();
    return s.str();
}

void WriteFileOrDie(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Checked after writing, so a failed open and a failed write both throw.
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace testing_support
