/*
 * Keeps, for each test account, one answer file and one questions file in a fixed folder.
 * SetPolkitAnswer replaces answer-<name>, PolkitQuestions reads asked-<name> line by line, and
 * ClearPolkitQuestions deletes it. PolkitReady checks for root and for the pkexec and polkitd
 * programs, runs the polkit-system script's start, and records success under a mutex. Later calls
 * in the process then return true at once, while a failure is not recorded and is tried again on
 * the next call.
 */
#include "support/polkit_answers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace {

constexpr const char* kStateFolder = "/run/launcher-test-polkit";

std::string AnswerPath(const TestAccount& account) {
    return std::string(kStateFolder) + "/answer-" + account.name;
}

std::string QuestionsPath(const TestAccount& account) {
    return std::string(kStateFolder) + "/asked-" + account.name;
}

// Guards ready, so that the threads of one test program start the services once.
std::mutex readyMutex;
// Set only after a successful start; every failure leaves it false.
bool ready = false;

}  // namespace

bool PolkitReady(std::string& why) {
    std::lock_guard<std::mutex> lock(readyMutex);
    if (ready) return true;
    if (geteuid() != 0) {
        why = "needs root: it makes test accounts and runs the system bus and polkitd";
        return false;
    }
    for (const char* program : {"/usr/bin/pkexec", "/usr/lib/polkit-1/polkitd"}) {
        if (access(program, X_OK) != 0) {
            why = std::string(program) + " is missing (scripts/setup installs pkexec and polkitd)";
            return false;
        }
    }
    const std::string script = std::string(SOURCE_ROOT) + "/tests/support/polkit-system";
    const int pid = platform::Spawn(script, "start");
    int exitCode = -1;
    // No pid, a wait that runs past 120 seconds, or a nonzero exit each count as failure; exitCode
    // stays -1 when the wait reported none.
    if (pid <= 0 || !platform::WaitProcess(pid, 120000, &exitCode) || exitCode != 0) {
        why = script + " start failed (exit " + std::to_string(exitCode) +
              "); its message is in the output above";
        return false;
    }
    ready = true;
    return true;
}

void SetPolkitAnswer(const TestAccount& account, bool yes) {
    // polkitd reads the answer while the test may be changing it: replaced whole, by rename.
    const std::string path = AnswerPath(account);
    const std::string temporary = path + ".new";
    WriteFileOrDie(temporary, yes ? "yes\n" : "no\n");
    // The file is made readable by all before it is renamed into place, so the answer never
    // appears without its permissions.
    if (chmod(temporary.c_str(), 0644) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::vector<std::string> PolkitQuestions(const TestAccount& account) {
    // A missing file reads as empty, so an account that was never asked gives an empty list.
    std::istringstream text(ReadFileOrEmpty(QuestionsPath(account)));
    std::vector<std::string> programs;
    for (std::string line; std::getline(text, line);) programs.push_back(line);
    return programs;
}

// unlink's result is ignored, so clearing an account that has no questions is not an error.
void ClearPolkitQuestions(const TestAccount& account) { unlink(QuestionsPath(account).c_str()); }

}  // namespace testing_support
