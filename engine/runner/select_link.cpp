// Link selection: which link leaves a node, and what taking it does.
#include <optional>

#include "engine/core/engine.h"
#include "engine/core/job_struct.h"
#include "engine/core/link_table.h"
#include "engine/input/key_input.h"
#include "engine/runner/node_runner.h"
#include "terminal/services/alarm.h"
#include "terminal/services/display.h"
#include "terminal/services/keyboard.h"

namespace engine {
namespace {

// The exit question's message slot.

// One link choice: the chosen link, or else the next node, and the key
// that selected it.
class LinkChoice {
 public:
  LinkChoice(Engine& engine, int node) : engine_(engine), node_(node), links_(OutgoingLinks(engine, node)) {}

  int Select() {
    // Its check for a typed-ahead key sees only what came before it.
    engine_.firmware().idle.NoteWork();
    engine_.WriteLog("%d. select link for node [%s]\n",
                     {engine_.node_state().NextStep(), NodeName(engine_, node_)});
    if (links_.empty()) {
      engine_.WriteLog("\nno outgoing links, job ended\n");
    } else if (!TakeTypedAheadKey()) {
      if (std::optional<LinkRecord> link = LinkByNodeResult()) {
        Choose(*link, 0);
      } else {
        WaitForKey();
      }
    }
    return Finish();
  }

 private:
  void Choose(const LinkRecord& link, uint8_t selecting_key) {
    link_ = link;
    selecting_key_ = selecting_key;
  }

  // A special key typed ahead, or one that the node left pending, decides
  // first; a data key typed ahead is dropped.
  bool TakeTypedAheadKey() {
    NodeState& state = engine_.node_state();
    if (state.pending_key == 0 && KeyPressed(engine_)) {
      uint8_t key = engine_.GetKeyEcho();
      if (IsSpecialKey(key, kKeyControlKeysSpecial)) state.pending_key = key;
    }
    if (state.pending_key == 0) return false;
    uint8_t key = static_cast<uint8_t>(state.pending_key);
    if (auto link = FindLinkByKey(engine_, node_, key, KeyClass::kSpecial)) {
      Choose(*link, key);
    } else {
      TakeGotoOrAbort(key);
    }
    return true;
  }

  // A special key without a link of its own: a goto key leads to its node;
  // the abort key at the node it leads to takes the any-key link or asks
  // whether to leave the job; any other key runs the node again.
  void TakeGotoOrAbort(uint8_t key) {
    if (std::optional<uint8_t> target = GetGotoTarget(engine_, key)) {
      next_ = *target;
      if (key != kAbortKey || *target != node_) return;
    }
    if (auto link = FindLinkByKey(engine_, node_, key, KeyClass::kAny)) {
      Choose(*link, kAnyKey);
      return;
    }
    bool ask = key == kAbortKey && (JobStructByte(engine_, kStructFlags) & kJobFlagNoExitQuestion) == 0;
    if (ask && AskYesNo(engine_, JobMessage(engine_, kMessageExitQuestion), 1) == 1) {
      next_ = 0;
    } else {
      next_ = node_;
    }
  }

  // Success and failure, conditions, texts and the default, in this order.
  std::optional<LinkRecord> LinkByNodeResult() {
    const NodeState& state = engine_.node_state();
    bool failed = state.result_code != 0 || state.upload_failed != 0;
    for (const LinkRecord& link : links_) {
      if (((link.flags & kLinkSuccess) && !failed) || ((link.flags & kLinkFailure) && failed)) return link;
    }
    for (const LinkRecord& link : links_) {
      if ((link.flags & kLinkCondition) && CallJobEvent(engine_, MakePropertyKey(kKindLink, link.number, 3)) != 0) {
        return link;
      }
    }
    std::string input = engine_.ds().ReadText(kInputBuffer, kInputBufferSize);
    for (const LinkRecord& link : links_) {
      if ((link.flags & kLinkKeyed) == 0) continue;
      uint16_t text = GetProperty(engine_, MakePropertyKey(kKindLink, link.number, 2));
      if (text != 0 && engine_.ds().ReadText(text) == input) return link;
    }
    for (const LinkRecord& link : links_) {
      if (link.flags & kLinkDefault) return link;
    }
    return std::nullopt;
  }

  // Waits for a key that a keyed link, a goto key or the abort key takes.
  void WaitForKey() {
    bool keyed = false;
    for (const LinkRecord& link : links_) keyed = keyed || (link.flags & kLinkKeyed) != 0;
    if (!keyed) engine_.ReportError("no links to select", true);

    uint16_t cursor = GetCursorPos(engine_);
    NodeState& state = engine_.node_state();
    for (;;) {
      SetCursorPos(engine_, cursor >> 8, cursor & 0xFF);
      ReadInput(engine_, {.input_mode = collect_settings::kInputKeypad,
                          .key_options = kKeyControlKeysSpecial,
                          .max_length = 1});
      if (uint8_t key = static_cast<uint8_t>(state.pending_key); key != 0) {
        if (auto link = FindLinkByKey(engine_, node_, key, KeyClass::kSpecial)) {
          return Choose(*link, key);
        }
        if (key == kAbortKey || GetGotoTarget(engine_, key)) return TakeGotoOrAbort(key);
      }
      uint8_t c = engine_.ds().Byte(kInputBuffer);
      std::optional<LinkRecord> link = FindLinkByKey(engine_, node_, c, KeyClass::kSpecial);
      if (!link) link = FindLinkByKey(engine_, node_, c, KeyClass::kData);
      if (link) return Choose(*link, c);
      if ((link = FindLinkByKey(engine_, node_, c, KeyClass::kAny))) return Choose(*link, kAnyKey);
    }
  }

  // The chosen link's actions, in their order, and the selecting key.
  int Finish() {
    NodeState& state = engine_.node_state();
    state.last_link_number = 0;
    if (link_) {
      next_ = link_->to;
      state.last_link_number = link_->number;
      if (RunObserver* observer = engine_.config().observer) observer->LinkTaken(link_->number);
      // Only with a trace: the name lookup also fills the node name buffer.
      if (engine_.Tracing()) {
        engine_.Trace("run link #%d, go to node [%s]\n", {link_->number, NodeName(engine_, next_)});
      }
      if (link_->flags & kLinkAlarm) Alarm(engine_, 5, "activated by the link");
      if (link_->flags & kLinkEndOfRecord) WriteEndOfRecord(engine_, link_->record_id);
      if (link_->flags & kLinkRepeatReset) state.repeat_reset = true;
      if (link_->flags2 & kLinkPreset) state.preset = true;
    }
    engine_.ds().SetByte(kInputBuffer, selecting_key_);
    return next_;
  }

  Engine& engine_;
  const int node_;
  const std::vector<LinkRecord> links_;
  std::optional<LinkRecord> link_;
  int next_ = 0;
  uint8_t selecting_key_ = 0;
};

}  // namespace

int SelectLink(Engine& engine, int node) { return LinkChoice(engine, node).Select(); }

}  // namespace engine
