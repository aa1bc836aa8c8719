// The work of each command Relaymate.exe serves, as root, on the serving thread. Every command
// sets ctx.result; the caller reports it.
#pragma once

#include "relaymate/serve_context.h"

// Dispatches a read command (1..8) to its work, with the progress the command reports; true when
// the command sends a result (5 and 8 do nothing and send none).
bool ServeCommand(ServeContext& ctx);

// The single commands (exposed for the tests).
void SetRights(ServeContext& ctx, bool perFile);
void Install(ServeContext& ctx, bool full);
void Uninstall(ServeContext& ctx);
void ShortcutUpdate(ServeContext& ctx);
void SetLongName(ServeContext& ctx);

enum class StopOutcome { kStopped, kRefused, kFailed };
// Kills every process that runs exactly the program ctx.data.chTemp, when that program lies
// inside a registered installation (kRefused otherwise, and nothing is killed).
StopOutcome StopClient(const ServeContext& ctx);
