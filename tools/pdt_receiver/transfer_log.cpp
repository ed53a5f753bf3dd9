/*
 * Tracks the highest record number stored for each transfer id, and evicts ids by age of first
 * mention, not by last use.
 */
#include "tools/pdt_receiver/transfer_log.h"

namespace receiver {

uint32_t TransferLog::LastStored(uint64_t transfer) const {
  auto it = last_.find(transfer);
  return it == last_.end() ? 0 : it->second;
}

void TransferLog::Begin(uint64_t transfer) {
  if (!last_.try_emplace(transfer, 0).second) return;
  order_.push_back(transfer);
  while (order_.size() > capacity_) {
    last_.erase(order_.front());
    order_.pop_front();
  }
}

void TransferLog::Stored(uint64_t transfer, uint32_t record) {
  // Also queues a new id in order_; last_[transfer] alone would not.
  Begin(transfer);
  uint32_t& last = last_[transfer];
  if (record > last) last = record;
}

}  // namespace receiver
