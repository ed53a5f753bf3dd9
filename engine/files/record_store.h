// The record store: records of data files by number.
//
// A data file is a text file of CR LF lines, one record per line, numbered
// from 1; text after the last line feed is not a record. The store keeps no
// index and no open file: every operation opens the file, finds its record
// by counting line feeds from the start, works, and closes the file. Records
// change size in place through the file system's insert and delete.
//
// Names: a file variant takes a data file name (empty: the default record
// definition's file) and uses GetRecordIDByFile of it for the frame and the
// fields; a ByName variant takes a record name, whose definition gives the
// file (an unknown name: the default's file, without frame).
//
// Results live in the record buffer (kRecordBuffer, 1025 characters and a
// NUL): the offset that ReadRecord and BuildRecord return stays valid until
// the next operation of the store or of the field functions.
//
// Every failure leaves the data file as it was, except that an update of a
// missing file creates it empty.
//
// The node runner's end-of-record write of record definition r: unless
// IsRecordWriteDisabled(r) (record_defs.h), BuildRecord(r), then
// AppendRecordByName(LoadRecordDef(r).name, RecordBufferText()); a 0 from
// either is its "Write record error!".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class Engine;

// A text handed to a write operation has at most this many characters.
inline constexpr size_t kRecordTextLimit = 1024;
// A record with its "\n" and frame, as the record buffer holds it.
inline constexpr size_t kRecordLimit = 1025;
// CountRecords counts at most this many; record numbers stop here.
inline constexpr uint32_t kRecordCountLimit = 65535;

// The text in the record buffer.
std::string RecordBufferText(Engine& engine);

// The number of records (line feeds) of the file, at most 65535; 0 when it
// is missing (after the "File not found!" screen) or empty.
uint16_t CountRecords(Engine& engine, std::string_view file);

// Reads record n into the record buffer without its frame; with `store`
// its fields also go to their nodes. kRecordBuffer, or 0 on failure (record
// 0, beyond the file, a line of more than 1024 characters, a missing file).
uint16_t ReadRecord(Engine& engine, std::string_view file, uint32_t n, bool store);
uint16_t ReadRecordByName(Engine& engine, std::string_view record, uint32_t n, bool store);

// The write operations take a text of 1 to 1024 characters; a "\n" is added
// when it does not end with one, then the frame. The result is the record's
// size on disk in bytes, 0 on failure. Replace and insert refuse a text with
// a line feed before its end (it would make two records).
int ReplaceRecord(Engine& engine, std::string_view file, uint32_t n, std::string_view text);
int ReplaceRecordByName(Engine& engine, std::string_view record, uint32_t n, std::string_view text);
// n may be one more than the number of records: the record is added at the end.
int InsertRecord(Engine& engine, std::string_view file, uint32_t n, std::string_view text);
int InsertRecordByName(Engine& engine, std::string_view record, uint32_t n, std::string_view text);
// Creates a missing file. A file whose last line has no line feed gets one
// first, so that the new record stays a line of its own.
int AppendRecord(Engine& engine, std::string_view file, std::string_view text);
int AppendRecordByName(Engine& engine, std::string_view record, std::string_view text);

// 1 done, 0 failed.
int DeleteRecord(Engine& engine, std::string_view file, uint32_t n);
// Cuts the file at the start of record n (n may be one past the last).
int DeleteRecordsFrom(Engine& engine, std::string_view file, uint32_t n);
// Removes the last record and any text after it; 1 also when there was no
// line feed to find, 0 when the file cannot be opened.
int DeleteLastRecord(Engine& engine, std::string_view file);

// Builds the record of definition r from its field nodes' values into the
// record buffer: the fields joined by the field separator (fixed layout:
// each padded to its width, no separator), then the record separator; no
// frame. kRecordBuffer; 0, with the buffer empty, when the record would be
// longer than the buffer holds (1025 characters).
uint16_t BuildRecord(Engine& engine, int16_t record_id);
// Hands the fields of the text in the record buffer to their nodes.
void StoreRecordFields(Engine& engine, int16_t record_id);

// The frame of r around a text ending with its record separator; r = 0 has
// none. Adding fails (nullopt) past 1025 characters.
std::optional<std::string> AddRecordFrame(Engine& engine, std::string text, int record_id);
std::string StripRecordFrame(Engine& engine, std::string text, int record_id);

}  // namespace engine
