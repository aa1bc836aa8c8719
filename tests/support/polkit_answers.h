// The machine's polkit for the tests that elevate a test account's program with real pkexec:
// whether it is ready, and the account's answer and questions.
//
// tests/support/polkit-system starts the system bus and polkitd when none runs and installs the
// tests' rule (polkit_launcher_tests.rules), which records each pkexec question of a test account
// (the program) and answers it from a per-account answer. ctest starts it once for the tests that
// need it (the polkit_system fixture); PolkitReady starts it too, so a test program run by hand
// works as well (what it starts then keeps running).
//
// The answers and questions live in /run/launcher-test-polkit, one file each per account: tests
// that run at the same time must use accounts of their own. Every function may be called from
// any thread.
#pragma once

#include <string>
#include <vector>

#include "support/account_users.h"

namespace testing_support {

// True when this process is root, pkexec and polkitd are installed and `polkit-system start`
// succeeded (once per process; later calls answer from memory). Otherwise false with the reason.
bool PolkitReady(std::string& why);

// The answer polkitd gives the account's next pkexec questions: yes grants, no refuses (pkexec
// then exits 127 and runs nothing). An account never answered is refused.
void SetPolkitAnswer(const TestAccount& account, bool yes);
// The programs the account's pkexec asked polkitd to run as root, oldest first.
std::vector<std::string> PolkitQuestions(const TestAccount& account);
void ClearPolkitQuestions(const TestAccount& account);

}  // namespace testing_support
