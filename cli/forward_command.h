#pragma once

#include <memory>
#include <optional>
#include <string>

#include "command_options.h"
#include "forwarding.h"

namespace quorix {

// The station settings in force: the saved ones with the command line's over them. Throws
// UsageError, saying which, for a setting given that is not sound.
StationSettings StationFromOptions(const Options& options);

// Forwarding for a command that decodes, where --forward asks for it: the frames wait in the
// outbox of the archive named by --db, or of the user's own. Empty without --forward; throws
// UsageError where the settings do not allow forwarding.
std::unique_ptr<LiveForwarding> StartForwarding(const Options& options);
// Tries what waits once more, then says what still waits; false where frames wait.
bool FinishForwarding(LiveForwarding* forwarding);

// quorix forward and quorix settings; their exit status.
int RunForward(const Options& options, std::string& out);
int RunSettings(const Options& options, std::string& out);

}  // namespace quorix
