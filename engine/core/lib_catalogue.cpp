#include "engine/core/lib_catalogue.h"

#include <algorithm>
#include <array>

namespace engine {
namespace {

constexpr LibInterrupt k60 = LibInterrupt::kCLibrary;
constexpr LibInterrupt k61 = LibInterrupt::kArithmetic;
constexpr LibInterrupt k62 = LibInterrupt::kTerminal;

// Numbers are compiled into job files; never renumber an entry.
constexpr std::array<LibFunction, kLibFunctionCount> kLibFunctions = {{
    // ---- INT 60h: C library, 16-bit prototypes (int one word, size_t 'u')
    // Streams.
    {k60, 0x1110, "clearerr",   "F",     'v'},
    {k60, 0x1111, "fclose",     "F",     'i'},
    {k60, 0x1112, "fcloseall",  "",      'i'},
    {k60, 0x1113, "fdopen",     "ip",    'F'},
    {k60, 0x1114, "feof",       "F",     'i'},
    {k60, 0x1115, "ferror",     "F",     'i'},
    {k60, 0x1116, "fflush",     "F",     'i'},
    {k60, 0x1117, "fgetc",      "F",     'i'},
    {k60, 0x1118, "fgetpos",    "Fp",    'i'},
    {k60, 0x1119, "fgets",      "piF",   'p'},
    {k60, 0x111A, "fileno",     "F",     'i'},
    {k60, 0x111B, "flushall",   "",      'i'},
    {k60, 0x111C, "fopen",      "pp",    'F'},
    {k60, 0x111D, "fprintf",    "Fp.",   'i'},
    {k60, 0x111E, "fputc",      "iF",    'i'},
    {k60, 0x111F, "fputs",      "pF",    'i'},
    {k60, 0x1120, "fread",      "puuF",  'u'},
    {k60, 0x1121, "freopen",    "ppF",   'F'},
    {k60, 0x1122, "fscanf",     "Fp.",   'i'},
    {k60, 0x1123, "fseek",      "Fli",   'i'},
    {k60, 0x1124, "fsetpos",    "Fp",    'i'},
    {k60, 0x1125, "ftell",      "F",     'l'},
    {k60, 0x1126, "fwrite",     "puuF",  'u'},
    {k60, 0x1170, "remove",     "p",     'i'},
    {k60, 0x1171, "rename",     "pp",    'i'},
    // Console and formatted input and output; va_list is a near pointer.
    {k60, 0x1210, "getc",       "F",     'i'},
    {k60, 0x1211, "getchar",    "",      'i'},
    {k60, 0x1212, "gets",       "p",     'p'},
    {k60, 0x1213, "getw",       "F",     'i'},
    {k60, 0x1214, "perror",     "p",     'v'},
    {k60, 0x1215, "printf",     "p.",    'i'},
    {k60, 0x1216, "putc",       "iF",    'i'},
    {k60, 0x1217, "putchar",    "i",     'i'},
    {k60, 0x1218, "puts",       "p",     'i'},
    {k60, 0x1219, "putw",       "iF",    'i'},
    {k60, 0x121A, "rewind",     "F",     'v'},
    {k60, 0x121B, "rmtmp",      "",      'i'},
    {k60, 0x121C, "scanf",      "p.",    'i'},
    {k60, 0x121D, "_snprintf",  "pup.",  'i'},
    {k60, 0x121E, "sprintf",    "pp.",   'i'},
    {k60, 0x121F, "sscanf",     "pp.",   'i'},
    {k60, 0x1220, "tmpfile",    "",      'F'},
    {k60, 0x1221, "tmpnam",     "p",     'p'},
    {k60, 0x1222, "ungetc",     "iF",    'i'},
    {k60, 0x1223, "vfprintf",   "Fpp",   'i'},
    {k60, 0x1224, "vprintf",    "pp",    'i'},
    {k60, 0x1225, "_vsnprintf", "pupp",  'i'},
    {k60, 0x1226, "vsprintf",   "ppp",   'i'},
    // DOS handles; open takes its optional permission word as a variadic.
    {k60, 0x1410, "chsize",     "il",    'i'},
    {k60, 0x1411, "close",      "i",     'i'},
    {k60, 0x1412, "commit",     "i",     'i'},
    {k60, 0x1413, "creat",      "pi",    'i'},
    {k60, 0x1414, "dup",        "i",     'i'},
    {k60, 0x1415, "dup2",       "ii",    'i'},
    {k60, 0x1416, "eof",        "i",     'i'},
    {k60, 0x1417, "filelength", "i",     'l'},
    {k60, 0x1418, "lseek",      "ili",   'l'},
    {k60, 0x1419, "mktemp",     "p",     'p'},
    {k60, 0x141A, "open",       "pi.",   'i'},
    {k60, 0x141B, "read",       "ipu",   'i'},
    {k60, 0x141C, "setmode",    "ii",    'i'},
    {k60, 0x141D, "tell",       "i",     'l'},
    {k60, 0x141E, "unlink",     "p",     'i'},
    {k60, 0x141F, "write",      "ipu",   'i'},
    // Heap, random numbers, byte swap, program end, DOS calls.
    {k60, 0x2110, "calloc",     "uu",    'p'},
    {k60, 0x2111, "malloc",     "u",     'p'},
    {k60, 0x2112, "realloc",    "pu",    'p'},
    {k60, 0x2113, "free",       "p",     'v'},
    {k60, 0x2120, "rand",       "",      'i'},
    {k60, 0x2121, "srand",      "u",     'v'},
    {k60, 0x2130, "swab",       "ppi",   'v'},
    {k60, 0x2140, "exit",       "i",     'v'},
    {k60, 0x2141, "_exit",      "i",     'v'},
    {k60, 0x2150, "bdos",       "iui",   'i'},
    {k60, 0x2151, "int86",      "ipp",   'i'},
    {k60, 0x2152, "intdos",     "pp",    'i'},
    // Memory blocks.
    {k60, 0x3110, "memccpy",    "ppiu",  'p'},
    {k60, 0x3111, "memchr",     "piu",   'p'},
    {k60, 0x3112, "memcmp",     "ppu",   'i'},
    {k60, 0x3113, "memicmp",    "ppu",   'i'},
    {k60, 0x3114, "memcpy",     "ppu",   'p'},
    {k60, 0x3115, "memmove",    "ppu",   'p'},
    {k60, 0x3116, "memset",     "piu",   'p'},
    // Strings.
    {k60, 0x3210, "strcat",     "pp",    'p'},
    {k60, 0x3211, "strchr",     "pi",    'p'},
    {k60, 0x3212, "strcmp",     "pp",    'i'},
    {k60, 0x3213, "strcmpi",    "pp",    'i'},
    {k60, 0x3214, "stricmp",    "pp",    'i'},
    {k60, 0x3215, "strcpy",     "pp",    'p'},
    {k60, 0x3216, "strcspn",    "pp",    'u'},
    {k60, 0x3217, "strlen",     "p",     'u'},
    {k60, 0x3218, "strlwr",     "p",     'p'},
    {k60, 0x3219, "strncat",    "ppu",   'p'},
    {k60, 0x321A, "strncmp",    "ppu",   'i'},
    {k60, 0x321B, "strnicmp",   "ppu",   'i'},
    {k60, 0x321C, "strncpy",    "ppu",   'p'},
    {k60, 0x321D, "strnset",    "piu",   'p'},
    {k60, 0x321E, "strpbrk",    "pp",    'p'},
    {k60, 0x321F, "strrchr",    "pi",    'p'},
    {k60, 0x3220, "strrev",     "p",     'p'},
    {k60, 0x3221, "strset",     "pi",    'p'},
    {k60, 0x3222, "strspn",     "pp",    'u'},
    {k60, 0x3223, "strstr",     "pp",    'p'},
    {k60, 0x3224, "strtok",     "pp",    'p'},
    {k60, 0x3225, "strupr",     "p",     'p'},
    // Character classes.
    {k60, 0x4110, "isalnum",    "i",     'i'},
    {k60, 0x4111, "isalpha",    "i",     'i'},
    {k60, 0x4112, "iscntrl",    "i",     'i'},
    {k60, 0x4113, "isdigit",    "i",     'i'},
    {k60, 0x4114, "isgraph",    "i",     'i'},
    {k60, 0x4115, "islower",    "i",     'i'},
    {k60, 0x4116, "isprint",    "i",     'i'},
    {k60, 0x4117, "isspace",    "i",     'i'},
    {k60, 0x4118, "ispunct",    "i",     'i'},
    {k60, 0x4119, "isupper",    "i",     'i'},
    {k60, 0x411A, "isxdigit",   "i",     'i'},

    // ---- INT 61h: arithmetic and conversions
    // 32-bit shifts, products, quotients.
    {k61, 0x0111, "LongShl",       "li",   'l'},
    {k61, 0x0112, "LongShr",       "li",   'l'},
    {k61, 0x0113, "ULongShl",      "Li",   'L'},
    {k61, 0x0114, "ULongShr",      "Li",   'L'},
    {k61, 0x0118, "LongMul",       "ll",   'l'},
    {k61, 0x0119, "ULongMul",      "LL",   'L'},
    {k61, 0x011A, "LongDiv",       "ll",   'l'},
    {k61, 0x011B, "ULongDiv",      "LL",   'L'},
    {k61, 0x011C, "LongRem",       "ll",   'l'},
    {k61, 0x011D, "ULongRem",      "LL",   'L'},
    // 32-bit comparisons: 1 or 0.
    {k61, 0x0121, "LongNe",        "ll",   'i'},
    {k61, 0x0122, "LongEq",        "ll",   'i'},
    {k61, 0x0123, "LongGe",        "ll",   'i'},
    {k61, 0x0124, "LongGt",        "ll",   'i'},
    {k61, 0x0125, "LongLe",        "ll",   'i'},
    {k61, 0x0126, "LongLt",        "ll",   'i'},
    {k61, 0x0127, "ULongGe",       "LL",   'i'},
    {k61, 0x0128, "ULongGt",       "LL",   'i'},
    {k61, 0x0129, "ULongLe",       "LL",   'i'},
    {k61, 0x012A, "ULongLt",       "LL",   'i'},
    {k61, 0x0133, "ULongToFloat",  "L",    'f'},
    {k61, 0x0134, "LongToFloat",   "l",    'f'},
    // Single-precision arithmetic, comparisons, conversions.
    {k61, 0x0210, "FloatNeg",      "f",    'f'},
    {k61, 0x0219, "FloatMul",      "ff",   'f'},
    {k61, 0x021B, "FloatDiv",      "ff",   'f'},
    {k61, 0x021E, "FloatAdd",      "ff",   'f'},
    {k61, 0x021F, "FloatSub",      "ff",   'f'},
    {k61, 0x0221, "FloatNe",       "ff",   'i'},
    {k61, 0x0222, "FloatEq",       "ff",   'i'},
    {k61, 0x0223, "FloatGe",       "ff",   'i'},
    {k61, 0x0224, "FloatGt",       "ff",   'i'},
    {k61, 0x0225, "FloatLe",       "ff",   'i'},
    {k61, 0x0226, "FloatLt",       "ff",   'i'},
    {k61, 0x0231, "FloatToDouble", "f",    'D'},
    {k61, 0x0235, "FloatToLong",   "f",    'l'},
    {k61, 0x0236, "FloatToULong",  "f",    'L'},
    // Absolute values and text conversions; floats are widened to double.
    {k61, 0x1010, "abs",           "i",    'i'},
    {k61, 0x1011, "labs",          "l",    'l'},
    {k61, 0x1012, "FloatAbs",      "f",    'f'},
    {k61, 0x1020, "atof",          "p",    'f'},
    {k61, 0x1021, "atoi",          "p",    'i'},
    {k61, 0x1022, "atol",          "p",    'l'},
    {k61, 0x1023, "fcvt",          "fipp", 'p'},
    {k61, 0x1024, "gcvt",          "fip",  'p'},
    {k61, 0x1025, "itoa",          "ipi",  'p'},
    {k61, 0x1026, "ltoa",          "lpi",  'p'},
    {k61, 0x1027, "ultoa",         "Lpi",  'p'},
    {k61, 0x1028, "FloatToText",   "fip",  'p'},

    // ---- INT 62h: terminal and engine services
    // Properties (the key is an unsigned 16-bit word).
    {k62, 0x1001, "GetProperty",              "u",        'u'},
    // Display.
    {k62, 0x1101, "PutChar",                  "i",        'v'},
    {k62, 0x1102, "PutString",                "p",        'i'},
    {k62, 0x1103, "NewLine",                  "",         'i'},
    {k62, 0x1104, "SetCursorPos",             "ii",       'v'},
    {k62, 0x1105, "GetCursorPos",             "",         'i'},
    {k62, 0x1106, "SetActivePage",            "i",        'v'},
    {k62, 0x1111, "ClearScreen",              "",         'v'},
    {k62, 0x1112, "ClearToEnd",               "ii",       'v'},
    {k62, 0x1113, "FillRow",                  "iiii",     'v'},
    {k62, 0x1114, "ShowCursor",               "i",        'v'},
    {k62, 0x1115, "SetFont",                  "i",        'v'},
    {k62, 0x1116, "SetGlyph",                 "iip",      'v'},
    {k62, 0x1117, "GetGlyph",                 "iip",      'v'},
    {k62, 0x1118, "FillField",                "iiiii",    'v'},
    {k62, 0x111A, "PrintAt",                  "iip.",     'i'},
    {k62, 0x1120, "PutWideChar",              "p",        'i'},
    // Keyboard.
    {k62, 0x1201, "GetKeyEcho",               "",         'i'},
    {k62, 0x1202, "GetKey",                   "",         'i'},
    {k62, 0x1203, "ReadLine",                 "pi",       'p'},
    {k62, 0x1204, "KeyPressed",               "",         'i'},
    {k62, 0x1205, "KeyboardReserved",         "",         'v'},
    {k62, 0x1206, "SetKeyMap",                "pi",       'v'},
    {k62, 0x1207, "GetKeyMap",                "pi",       'v'},
    {k62, 0x1208, "SetKeyboardParam",         "ii",       'v'},
    // Scanner.
    {k62, 0x1301, "ReadScan",                 "ppp",      'i'},
    {k62, 0x1302, "ResetSymbologies",         "",         'v'},
    {k62, 0x1303, "SetScanner",               "i",        'v'},
    {k62, 0x1304, "SetSymbology",             "ii",       'v'},
    {k62, 0x1306, "GetScannerState",          "",         'i'},
    {k62, 0x1307, "GetLastCodeType",          "",         'i'},
    {k62, 0x1308, "GetLastCodeInfo",          "",         'i'},
    {k62, 0x1309, "TriggerScanner",           "",         'v'},
    // Serial port and packets.
    {k62, 0x1401, "ComGetByte",               "",         'i'},
    {k62, 0x1402, "ComPutByte",               "i",        'v'},
    {k62, 0x1403, "ComPutString",             "p",        'v'},
    {k62, 0x1404, "IsLinkReady",              "",         'i'},
    {k62, 0x1405, "ReceivePacket",            "p",        'i'},
    {k62, 0x1406, "SendPacket",               "p",        'i'},
    {k62, 0x1407, "SendText",                 "pi",       'i'},
    {k62, 0x1408, "PrepareComPort",           "i",        'v'},
    {k62, 0x1409, "SendData",                 "pii",      'i'},
    {k62, 0x140A, "SetComParams",             "iiii",     'v'},
    {k62, 0x140B, "SetComSwitch",             "ii",       'v'},
    {k62, 0x140C, "SetComMode",               "i",        'v'},
    {k62, 0x140D, "SetComOption6",            "i",        'i'},
    {k62, 0x140E, "GetComOption6",            "",         'i'},
    {k62, 0x1410, "SetComLine2",              "i",        'v'},
    {k62, 0x1411, "GetComLine1",              "",         'i'},
    {k62, 0x1412, "SetComLine1",              "i",        'v'},
    {k62, 0x1413, "GetComLine2",              "",         'i'},
    // Beeper, date, time, system text.
    {k62, 0x1501, "Beep",                     "ii",       'v'},
    {k62, 0x1502, "Alarm",                    "ip",       'v'},
    {k62, 0x1503, "SetSoundSwitch",           "i",        'v'},
    {k62, 0x1504, "SetSoundLevel",            "i",        'v'},
    {k62, 0x1581, "GetDateText",              "p",        'p'},
    {k62, 0x1582, "GetTimeText",              "p",        'p'},
    {k62, 0x1583, "GetDateTextAs",            "pi",       'p'},
    {k62, 0x1591, "GetSystemText",            "p",        'p'},
    // File search and resizing on streams; byte counts are unsigned.
    {k62, 0x1601, "SearchByte",               "Fipi",     'l'},
    {k62, 0x1602, "SearchField",              "Fpiiii",   'l'},
    {k62, 0x1603, "SearchFixedField",         "Fpiii.",   'l'},
    {k62, 0x1604, "ResizeFileAt",             "Fui",      'l'},
    {k62, 0x1605, "TruncateFile",             "Fl",       'i'},
    {k62, 0x1606, "GetFreeSpace",             "",         'l'},
    {k62, 0x1607, "SeekFile",                 "Fli",      'l'},
    // Records by file name; record numbers are unsigned.
    {k62, 0x2111, "CountRecords",             "p",        'u'},
    {k62, 0x2112, "ReadRecord",               "pui",      'p'},
    {k62, 0x2113, "ReplaceRecord",            "pup",      'i'},
    {k62, 0x2114, "InsertRecord",             "pup",      'i'},
    {k62, 0x2115, "AppendRecord",             "pp",       'i'},
    {k62, 0x2116, "DeleteRecord",             "pu",       'i'},
    {k62, 0x2117, "DeleteRecordsFrom",        "pu",       'i'},
    {k62, 0x2118, "DeleteLastRecord",         "p",        'i'},
    {k62, 0x2119, "SeekRecord",               "Fu",       'l'},
    {k62, 0x211A, "BuildRecord",              "i",        'p'},
    {k62, 0x211B, "StoreRecordFields",        "i",        'v'},
    {k62, 0x211C, "SetNodeValueByName",       "np",       'v'},
    {k62, 0x2121, "AddRecordFrame",           "pi",       'p'},
    {k62, 0x2122, "StripRecordFrame",         "pi",       'p'},
    {k62, 0x2123, "OpenDataFile",             "ppip",     'F'},
    {k62, 0x2124, "DisableRecordWrite",       "pi",       'v'},
    // Records and fields by record name.
    {k62, 0x21C1, "ReadRecordByName",         "pui",      'p'},
    {k62, 0x21C2, "ReplaceRecordByName",      "pup",      'i'},
    {k62, 0x21C3, "InsertRecordByName",       "pup",      'i'},
    {k62, 0x21C4, "AppendRecordByName",       "pp",       'i'},
    {k62, 0x21C5, "ReadFieldByName",          "puii",     'p'},
    {k62, 0x21C6, "ReplaceFieldByName",       "puiip",    'i'},
    {k62, 0x21C7, "DisableRecordWriteByName", "pi",       'v'},
    // Fields in data files and in texts.
    {k62, 0x2211, "ReadField",                "puii",     'p'},
    {k62, 0x2212, "ReplaceField",             "puiip",    'i'},
    {k62, 0x2213, "FindRecord",               "ppiiiui",  'u'},
    {k62, 0x2214, "FindRecordText",           "ppiiiuip", 'u'},
    {k62, 0x2221, "FindField",                "pippp",    'i'},
    {k62, 0x2222, "FindFixedField",           "pip",      'i'},
    {k62, 0x2224, "GetFieldWidth",            "i",        'i'},
    {k62, 0x2225, "PadField",                 "ip",       'p'},
    {k62, 0x2226, "CopyField",                "piip",     'p'},
    // Node values.
    {k62, 0x2311, "GetNodeValueText",         "ipp",      'p'},
    {k62, 0x2312, "SetNodeValueFromText",     "ipp",      'i'},
    // Lookup files and searching.
    {k62, 0x2411, "GetLookupFileName",        "n",        'p'},
    {k62, 0x2412, "GetLookupLineNumber",      "n",        'i'},
    {k62, 0x2413, "GetLookupData",            "ni",       'p'},
    {k62, 0x2414, "SetLookupData",            "nip",      'i'},
    {k62, 0x2470, "BinarySearchWords",        "puuu",     'i'},
    {k62, 0x2480, "SearchIndexedFile",        "pppiiip",  'l'},
    {k62, 0x2485, "SearchSortedFile",         "piiilpp",  'l'},
    // Nodes and verification results.
    {k62, 0x2511, "GetNodeIDByName",          "n",        'i'},
    {k62, 0x2531, "GetPreviousNodeID",        "",         'i'},
    {k62, 0x2532, "GetLastLinkNumber",        "",         'i'},
    {k62, 0x2551, "GetVerifyResult",          "",         'i'},
    {k62, 0x2552, "GetEnteredData",           "",         'p'},
    {k62, 0x2571, "GetMenuLastKey",           "n",        'i'},
    // Programs and interrupts (register values are plain words).
    {k62, 0x3010, "RunProgram",               "p",        'i'},
    {k62, 0x3011, "CallInterrupt",            "iuuuu",    'i'},
    {k62, 0x3012, "CallInterruptRegs",        "ipppp",    'i'},
    // Strings.
    {k62, 0x4010, "StrPut",                   "pipii",    'p'},
    {k62, 0x4011, "StrJoin",                  "ppp",      'p'},
    // Trace.
    {k62, 0x5010, "Trace",                    "p.",       'v'},
}};

constexpr size_t CountOf(LibInterrupt interrupt) {
  size_t count = 0;
  for (const LibFunction& f : kLibFunctions) count += f.interrupt == interrupt ? 1 : 0;
  return count;
}

// The dispatcher searches each interrupt's run of entries from its start and
// jobgen relies on one number per function, so the order is part of the table.
constexpr bool InOrder() {
  for (size_t i = 1; i < kLibFunctions.size(); ++i) {
    const LibFunction& a = kLibFunctions[i - 1];
    const LibFunction& b = kLibFunctions[i];
    if (a.interrupt > b.interrupt) return false;
    if (a.interrupt == b.interrupt && a.number >= b.number) return false;
  }
  return true;
}

constexpr bool NamesUnique() {
  for (size_t i = 0; i < kLibFunctions.size(); ++i)
    for (size_t j = i + 1; j < kLibFunctions.size(); ++j)
      if (kLibFunctions[i].name == kLibFunctions[j].name) return false;
  return true;
}

constexpr bool FormsValid() {
  for (const LibFunction& f : kLibFunctions) {
    for (size_t i = 0; i < f.args.size(); ++i) {
      const char c = f.args[i];
      if (c == '.') {
        if (i + 1 != f.args.size()) return false;
      } else if (std::string_view("iulLfpnF").find(c) == std::string_view::npos) {
        return false;
      }
    }
    if (std::string_view("iulLfpFvD").find(f.result) == std::string_view::npos) return false;
  }
  return true;
}

static_assert(CountOf(k60) == kCLibraryCount);
static_assert(CountOf(k61) == kArithmeticCount);
static_assert(CountOf(k62) == kTerminalCount);
static_assert(kCLibraryCount + kArithmeticCount + kTerminalCount == kLibFunctionCount);
static_assert(InOrder(), "each interrupt's entries in ascending number order, 60h to 62h");
static_assert(NamesUnique(), "a lib function name is called by name from job sources");
static_assert(FormsValid(), "unknown form letter, or '.' not last");

// The catalogue's positions in the order of their names, for lookups by name
// (every engine start binds each handler by its name).
constexpr std::array<int16_t, kLibFunctionCount> BuildNameOrder() {
  std::array<int16_t, kLibFunctionCount> order{};
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int16_t>(i);
  std::sort(order.begin(), order.end(),
            [](int16_t a, int16_t b) { return kLibFunctions[static_cast<size_t>(a)].name < kLibFunctions[static_cast<size_t>(b)].name; });
  return order;
}
constexpr std::array<int16_t, kLibFunctionCount> kNameOrder = BuildNameOrder();

}  // namespace

std::span<const LibFunction> LibCatalogue() { return kLibFunctions; }

int FindLibFunction(LibInterrupt interrupt, uint16_t number) {
  const auto it = std::find_if(kLibFunctions.begin(), kLibFunctions.end(), [&](const LibFunction& f) {
    return f.interrupt == interrupt && f.number == number;
  });
  return it == kLibFunctions.end() ? -1 : static_cast<int>(it - kLibFunctions.begin());
}

int FindLibFunction(std::string_view name) {
  const auto it = std::lower_bound(kNameOrder.begin(), kNameOrder.end(), name, [](int16_t position, std::string_view key) {
    return kLibFunctions[static_cast<size_t>(position)].name < key;
  });
  return it != kNameOrder.end() && kLibFunctions[static_cast<size_t>(*it)].name == name ? *it : -1;
}

int ArgumentWords(const LibFunction& function) {
  int words = 0;
  for (const char c : function.args) {
    switch (c) {
      case 'l':
      case 'L':
      case 'f':
        words += 2;
        break;
      case '.':
        break;
      default:
        words += 1;
        break;
    }
  }
  return words;
}

}  // namespace engine
