#pragma once

#include <optional>
#include <vector>

namespace quorix::dsp {

// A spinning satellite's antenna dips the signal at a steady rate, often by 20 dB for a dot or
// two. Finds such dips in the slots' power relative to the signal level near each (about 1
// key-down, 0 key-up; 0 where no signal stands clear) and gives each slot the share of the
// signal's power that reaches it at its place in the spin: all ones where no steady dips are
// found. `startSeconds` are the slots' starts, a dot apart.
// With `knownHz`, the spin's rate as measured over longer before, only the dips are measured.
std::vector<double> SpinGains(const std::vector<double>& relativePower,
                              const std::vector<double>& startSeconds, double dotSeconds,
                              std::optional<double> knownHz = std::nullopt);

// The spin's rate, where steady dips are found; the slots may come at any pace (readings of
// several stretches, a dot or a share of one apart).
std::optional<double> SpinRateHz(const std::vector<double>& relativePower,
                                 const std::vector<double>& startSeconds, double dotSeconds);

}  // namespace quorix::dsp
