// Data verification: the checks that a collect node runs on the data in the
// input buffer, each switched on by a verification flag (collect_settings.h)
// and each with its verification reason. The checks run in the
// order length, range, picture, lookup, qualifier; the first failure ends
// them and its reason goes to the result code.
//
// Properties of the collect node used here: item 5 the picture mask, item 8
// the range bounds (34 bytes: the lower bound in 0 to 15, a TAB at 16 that
// the range check overwrites with NUL, the upper bound in 17 to 32, NUL).
#pragma once

#include <cstdint>

namespace engine {

class Engine;

// Verification reasons (the result code; 0 = passed).
inline constexpr int16_t kReasonLength = 1001;
inline constexpr int16_t kReasonRange = 1002;
inline constexpr int16_t kReasonPicture = 1003;
inline constexpr int16_t kReasonLookup = 1004;
inline constexpr int16_t kReasonQualifier = 1005;

// Each check answers 1 (pass) or 0 (fail) for the text in the input buffer
// of node `node` with its settings at `settings` (a data segment address).
int CheckLength(Engine& engine, int node, uint16_t settings);
// Type 1 int16, 2 int32, 3 float32 (the data narrowed to float32, the
// bounds as double), 4 text in byte order against the padded bounds, 5
// always passes, any other type fails. A node without item 8 fails.
int CheckRange(Engine& engine, int node, uint16_t settings);
// The picture mask of item 5 (picture_mask.h); a reformatted text replaces
// the input buffer.
int CheckPicture(Engine& engine, int node);
// The qualifier check: the job's event procedure answers the event key of
// item 3 of the node, nonzero = pass.
int CheckQualifier(Engine& engine, int node);

// Runs the checks that the node's verification flags switch on, in their
// order, and leaves the result in the node state's result code: 0, or the
// reason of the first that failed (whose name goes to the trace hook). The
// lookup check is CheckLookup (lookup.h). Returns the result code.
int16_t VerifyData(Engine& engine, int node, uint16_t settings);

}  // namespace engine
