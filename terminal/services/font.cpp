/*
 * Switches the display font and, once a job struct is known, copies that font's columns and rows
 * into the current geometry.
 */
#include "terminal/services/font.h"

#include "engine/core/engine.h"
#include "engine/core/job_struct.h"

namespace engine {

void SetFont(Engine& engine, int16_t font) {
  if (font != 0 && font != 1) return;
  uint16_t job = engine.job_struct();
  terminal::SegmentView ds = engine.ds();
  if (job != 0) {
    // The rows byte directly follows the columns byte, so one offset finds both.
    uint16_t geometry = font == 1 ? kStructSmallColumns : kStructLargeColumns;
    ds.SetByte(job + kStructColumns, ds.Byte(job + geometry));
    ds.SetByte(job + kStructRows, ds.Byte(job + geometry + 1));
  }
  engine.firmware().video.SelectFont(font);
  if (job != 0) ds.SetByte(job + kStructFont, static_cast<uint8_t>(font));
}

}  // namespace engine
