/*
 * Holds the table of functions that a job calls through three interrupts and finds rows in it. A
 * row's index is its position, which both lookups return and which LibBindings uses to pick the
 * handler. Compile-time checks hold the table to its group counts, ascending numbers, unique names
 * and known form letters, so a bad edit stops the build. The lookup by name goes through an index
 * sorted at compile time, the lookup by number scans the rows, and the argument letters give the
 * size of a call's fixed arguments.
 */
#include "engine/core/lib_catalogue.h"

#include <algorithm>
#include <array>

namespace engine {
namespace {

// Short names for the first column of the table. The rows stand in three runs, one per interrupt,
// and InOrder compares the enumerators themselves, so their values must rise in the order k60,
// k61, k62. A row's argument letters stand in the order in which the arguments lie in the call
// frame: "Fli" is a stream word, a long of two words and an int word.
constexpr LibInterrupt k60 = LibInterrupt::kCLibrary;
// The result letter 'D' occurs in this group only, at FloatToDouble. It stands for the address of
// a double and not for the double, so the result is one word in AX and a handler returns it as
// uint16_t.
constexpr LibInterrupt k61 = LibInterrupt::kArithmetic;
// The argument letter 'n' occurs in this group only, for functions that take a node by its name.
// It is one word like 'p', and Form<uint16_t> serves both, so the binding check accepts the same
// handler type for either letter. The difference between the two lies in the row, not in the
// frame.
constexpr LibInterrupt k62 = LibInterrupt::kTerminal;

// Numbers are compiled into job files; never renumber an entry.
constexpr std::array<LibFunction, kLibFunctionCount> kLibFunctions = {{
    // ---- INT 60h: C library, 16-bit prototypes (int one word, size_t 'u')
    // Streams.
    {k60, 0x1110, "clearerr",   "F",     'v', "clears the stream's end-of-file and error marks"},
    {k60, 0x1111, "fclose",     "F",     'i', "closes the stream; 0, or -1 on failure"},
    {k60, 0x1112, "fcloseall",  "",      'i', "closes every stream the job opened; the number closed"},
    {k60, 0x1113, "fdopen",     "ip",    'F', "a stream over an open DOS handle, in the mode given"},
    {k60, 0x1114, "feof",       "F",     'i', "non-zero once the stream has read past its end"},
    {k60, 0x1115, "ferror",     "F",     'i', "non-zero when an operation on the stream failed"},
    {k60, 0x1116, "fflush",     "F",     'i', "writes the stream's buffer out (a null stream: every stream)"},
    {k60, 0x1117, "fgetc",      "F",     'i', "the next byte of the stream, or -1 at its end"},
    {k60, 0x1118, "fgetpos",    "Fp",    'i', "stores the stream's position through the pointer"},
    {k60, 0x1119, "fgets",      "piF",   'p', "reads a line, at most count - 1 bytes, into the buffer"},
    {k60, 0x111A, "fileno",     "F",     'i', "the DOS handle under the stream"},
    {k60, 0x111B, "flushall",   "",      'i', "flushes every stream; the number of open streams"},
    {k60, 0x111C, "fopen",      "pp",    'F', "opens the named file in the mode given (\"r\", \"w\", \"a\", \"+\", \"b\")"},
    {k60, 0x111D, "fprintf",    "Fp.",   'i', "formats the text and its arguments onto the stream"},
    {k60, 0x111E, "fputc",      "iF",    'i', "writes one byte to the stream"},
    {k60, 0x111F, "fputs",      "pF",    'i', "writes the text to the stream"},
    {k60, 0x1120, "fread",      "puuF",  'u', "reads count items of size bytes into the buffer; the items read"},
    {k60, 0x1121, "freopen",    "ppF",   'F', "reopens the stream on the named file"},
    {k60, 0x1122, "fscanf",     "Fp.",   'i', "reads values from the stream by the format into the pointers"},
    {k60, 0x1123, "fseek",      "Fli",   'i', "moves the stream's position by offset from start, current or end"},
    {k60, 0x1124, "fsetpos",    "Fp",    'i', "moves the stream back to a position that fgetpos stored"},
    {k60, 0x1125, "ftell",      "F",     'l', "the stream's position as a byte offset"},
    {k60, 0x1126, "fwrite",     "puuF",  'u', "writes count items of size bytes from the buffer; the items written"},
    {k60, 0x1170, "remove",     "p",     'i', "deletes the named file"},
    {k60, 0x1171, "rename",     "pp",    'i', "gives the file the new name"},
    // Console and formatted input and output; va_list is a near pointer.
    {k60, 0x1210, "getc",       "F",     'i', "as fgetc"},
    {k60, 0x1211, "getchar",    "",      'i', "the next key from standard input"},
    {k60, 0x1212, "gets",       "p",     'p', "reads a line from standard input into the buffer"},
    {k60, 0x1213, "getw",       "F",     'i', "the next word (two bytes) of the stream"},
    {k60, 0x1214, "perror",     "p",     'v', "prints the text and the last error's message"},
    {k60, 0x1215, "printf",     "p.",    'i', "formats the text and its arguments onto the screen"},
    {k60, 0x1216, "putc",       "iF",    'i', "as fputc"},
    {k60, 0x1217, "putchar",    "i",     'i', "writes one character to the screen"},
    {k60, 0x1218, "puts",       "p",     'i', "writes the text and a line feed to the screen"},
    {k60, 0x1219, "putw",       "iF",    'i', "writes a word (two bytes) to the stream"},
    {k60, 0x121A, "rewind",     "F",     'v', "moves the stream to its start and clears its marks"},
    {k60, 0x121B, "rmtmp",      "",      'i', "removes the temporary files that tmpfile made"},
    {k60, 0x121C, "scanf",      "p.",    'i', "reads values from standard input by the format"},
    {k60, 0x121D, "_snprintf",  "pup.",  'i', "formats into the buffer, at most count bytes"},
    {k60, 0x121E, "sprintf",    "pp.",   'i', "formats the text and its arguments into the buffer"},
    {k60, 0x121F, "sscanf",     "pp.",   'i', "reads values from the text by the format into the pointers"},
    {k60, 0x1220, "tmpfile",    "",      'F', "a temporary file opened for update, removed when closed"},
    {k60, 0x1221, "tmpnam",     "p",     'p', "a file name that no file has yet, in the buffer"},
    {k60, 0x1222, "ungetc",     "iF",    'i', "puts the byte back to be read again from the stream"},
    {k60, 0x1223, "vfprintf",   "Fpp",   'i', "as fprintf with the arguments' address"},
    {k60, 0x1224, "vprintf",    "pp",    'i', "as printf with the arguments' address"},
    {k60, 0x1225, "_vsnprintf", "pupp",  'i', "as _snprintf with the arguments' address"},
    {k60, 0x1226, "vsprintf",   "ppp",   'i', "as sprintf with the arguments' address"},
    // DOS handles; open takes its optional permission word as a variadic.
    {k60, 0x1410, "chsize",     "il",    'i', "sets the length of the file of the handle"},
    {k60, 0x1411, "close",      "i",     'i', "closes the DOS handle"},
    {k60, 0x1412, "commit",     "i",     'i', "makes the handle's file durable on the disk"},
    {k60, 0x1413, "creat",      "pi",    'i', "creates (or empties) the named file; its handle"},
    {k60, 0x1414, "dup",        "i",     'i', "a second handle of the same open file"},
    {k60, 0x1415, "dup2",       "ii",    'i', "makes the second handle refer to the first's file"},
    {k60, 0x1416, "eof",        "i",     'i', "1 at the end of the handle's file, else 0"},
    {k60, 0x1417, "filelength", "i",     'l', "the length of the handle's file"},
    {k60, 0x1418, "lseek",      "ili",   'l', "moves the handle's position; the new position"},
    {k60, 0x1419, "mktemp",     "p",     'p', "fills the template's XXXXXX to a name no file has"},
    {k60, 0x141A, "open",       "pi.",   'i', "opens the named file with the flags; its handle, or -1"},
    {k60, 0x141B, "read",       "ipu",   'i', "reads up to count bytes into the buffer; the bytes read"},
    {k60, 0x141C, "setmode",    "ii",    'i', "sets the handle to text or binary mode"},
    {k60, 0x141D, "tell",       "i",     'l', "the handle's position"},
    {k60, 0x141E, "unlink",     "p",     'i', "deletes the named file"},
    {k60, 0x141F, "write",      "ipu",   'i', "writes count bytes from the buffer; the bytes written"},
    // Heap, random numbers, byte swap, program end, DOS calls.
    {k60, 0x2110, "calloc",     "uu",    'p', "a zeroed block of count items of size bytes from the near heap"},
    {k60, 0x2111, "malloc",     "u",     'p', "a block of size bytes from the near heap, or 0"},
    {k60, 0x2112, "realloc",    "pu",    'p', "the block moved to one of the new size (a null block: malloc)"},
    {k60, 0x2113, "free",       "p",     'v', "gives a block of malloc back (a null block: nothing)"},
    {k60, 0x2120, "rand",       "",      'i', "the next pseudo-random number, 0 to 32767"},
    {k60, 0x2121, "srand",      "u",     'v', "starts rand's sequence from the seed"},
    {k60, 0x2130, "swab",       "ppi",   'v', "copies count bytes, each pair swapped"},
    {k60, 0x2140, "exit",       "i",     'v', "ends the program with the status, after its exit handlers"},
    {k60, 0x2141, "_exit",      "i",     'v', "ends the program at once with the status"},
    {k60, 0x2150, "bdos",       "iui",   'i', "DOS function AH with DX and AL; AX"},
    {k60, 0x2151, "int86",      "ipp",   'i', "the interrupt with the registers of the first REGS, results into the second"},
    {k60, 0x2152, "intdos",     "pp",    'i', "INT 21h with the registers of the first REGS, results into the second"},
    // Memory blocks.
    {k60, 0x3110, "memccpy",    "ppiu",  'p', "copies bytes up to and including the character, at most count"},
    {k60, 0x3111, "memchr",     "piu",   'p', "the address of the character in the first count bytes, or 0"},
    {k60, 0x3112, "memcmp",     "ppu",   'i', "compares count bytes: below, equal to or above 0"},
    {k60, 0x3113, "memicmp",    "ppu",   'i', "memcmp without regard to case"},
    {k60, 0x3114, "memcpy",     "ppu",   'p', "copies count bytes (the blocks must not overlap)"},
    {k60, 0x3115, "memmove",    "ppu",   'p', "copies count bytes, overlapping or not"},
    {k60, 0x3116, "memset",     "piu",   'p', "sets count bytes to the character"},
    // Strings.
    {k60, 0x3210, "strcat",     "pp",    'p', "appends the second text to the first (room is the caller's)"},
    {k60, 0x3211, "strchr",     "pi",    'p', "the address of the character's first place in the text, or 0"},
    {k60, 0x3212, "strcmp",     "pp",    'i', "compares two texts: below, equal to or above 0"},
    {k60, 0x3213, "strcmpi",    "pp",    'i', "strcmp without regard to case"},
    {k60, 0x3214, "stricmp",    "pp",    'i', "strcmp without regard to case"},
    {k60, 0x3215, "strcpy",     "pp",    'p', "copies the text and its zero byte (room is the caller's)"},
    {k60, 0x3216, "strcspn",    "pp",    'u', "the length of the text's start that holds none of the characters"},
    {k60, 0x3217, "strlen",     "p",     'u', "the number of bytes before the text's zero byte"},
    {k60, 0x3218, "strlwr",     "p",     'p', "the text in lower case, in place"},
    {k60, 0x3219, "strncat",    "ppu",   'p', "appends at most count bytes of the second text, terminated"},
    {k60, 0x321A, "strncmp",    "ppu",   'i', "compares at most count bytes of two texts"},
    {k60, 0x321B, "strnicmp",   "ppu",   'i', "strncmp without regard to case"},
    {k60, 0x321C, "strncpy",    "ppu",   'p', "copies at most count bytes, filling up with zero bytes"},
    {k60, 0x321D, "strnset",    "piu",   'p', "sets at most count bytes of the text to the character"},
    {k60, 0x321E, "strpbrk",    "pp",    'p', "the address of the first of the characters in the text, or 0"},
    {k60, 0x321F, "strrchr",    "pi",    'p', "the address of the character's last place in the text, or 0"},
    {k60, 0x3220, "strrev",     "p",     'p', "the text reversed, in place"},
    {k60, 0x3221, "strset",     "pi",    'p', "sets every byte of the text to the character"},
    {k60, 0x3222, "strspn",     "pp",    'u', "the length of the text's start made of the characters only"},
    {k60, 0x3223, "strstr",     "pp",    'p', "the address of the second text in the first, or 0"},
    {k60, 0x3224, "strtok",     "pp",    'p', "the next token of the text (null: go on with the last text)"},
    {k60, 0x3225, "strupr",     "p",     'p', "the text in upper case, in place"},
    // Character classes.
    {k60, 0x4110, "isalnum",    "i",     'i', "non-zero for a letter or digit"},
    {k60, 0x4111, "isalpha",    "i",     'i', "non-zero for a letter"},
    {k60, 0x4112, "iscntrl",    "i",     'i', "non-zero for a control character"},
    {k60, 0x4113, "isdigit",    "i",     'i', "non-zero for a decimal digit"},
    {k60, 0x4114, "isgraph",    "i",     'i', "non-zero for a printable character other than space"},
    {k60, 0x4115, "islower",    "i",     'i', "non-zero for a lower-case letter"},
    {k60, 0x4116, "isprint",    "i",     'i', "non-zero for a printable character"},
    {k60, 0x4117, "isspace",    "i",     'i', "non-zero for white space"},
    {k60, 0x4118, "ispunct",    "i",     'i', "non-zero for punctuation"},
    {k60, 0x4119, "isupper",    "i",     'i', "non-zero for an upper-case letter"},
    {k60, 0x411A, "isxdigit",   "i",     'i', "non-zero for a hexadecimal digit"},

    // ---- INT 61h: arithmetic and conversions
    // 32-bit shifts, products, quotients.
    {k61, 0x0111, "LongShl",       "li",   'l', "the value shifted left by count bits"},
    {k61, 0x0112, "LongShr",       "li",   'l', "the value shifted right by count bits, the sign copied in"},
    {k61, 0x0113, "ULongShl",      "Li",   'L', "the value shifted left by count bits"},
    {k61, 0x0114, "ULongShr",      "Li",   'L', "the value shifted right by count bits, zeros shifted in"},
    {k61, 0x0118, "LongMul",       "ll",   'l', "a × b, the low 32 bits"},
    {k61, 0x0119, "ULongMul",      "LL",   'L', "a × b, the low 32 bits"},
    {k61, 0x011A, "LongDiv",       "ll",   'l', "a / b, truncated toward zero"},
    {k61, 0x011B, "ULongDiv",      "LL",   'L', "a / b"},
    {k61, 0x011C, "LongRem",       "ll",   'l', "the remainder of a / b, with the sign of a"},
    {k61, 0x011D, "ULongRem",      "LL",   'L', "the remainder of a / b"},
    // 32-bit comparisons: 1 or 0.
    {k61, 0x0121, "LongNe",        "ll",   'i', "1 when a ≠ b, else 0"},
    {k61, 0x0122, "LongEq",        "ll",   'i', "1 when a = b, else 0"},
    {k61, 0x0123, "LongGe",        "ll",   'i', "1 when a ≥ b (signed), else 0"},
    {k61, 0x0124, "LongGt",        "ll",   'i', "1 when a > b (signed), else 0"},
    {k61, 0x0125, "LongLe",        "ll",   'i', "1 when a ≤ b (signed), else 0"},
    {k61, 0x0126, "LongLt",        "ll",   'i', "1 when a < b (signed), else 0"},
    {k61, 0x0127, "ULongGe",       "LL",   'i', "1 when a ≥ b (unsigned), else 0"},
    {k61, 0x0128, "ULongGt",       "LL",   'i', "1 when a > b (unsigned), else 0"},
    {k61, 0x0129, "ULongLe",       "LL",   'i', "1 when a ≤ b (unsigned), else 0"},
    {k61, 0x012A, "ULongLt",       "LL",   'i', "1 when a < b (unsigned), else 0"},
    {k61, 0x0133, "ULongToFloat",  "L",    'f', "the unsigned value as a float"},
    {k61, 0x0134, "LongToFloat",   "l",    'f', "the value as a float"},
    // Single-precision arithmetic, comparisons, conversions.
    {k61, 0x0210, "FloatNeg",      "f",    'f', "-a"},
    {k61, 0x0219, "FloatMul",      "ff",   'f', "a × b"},
    {k61, 0x021B, "FloatDiv",      "ff",   'f', "a / b"},
    {k61, 0x021E, "FloatAdd",      "ff",   'f', "a + b"},
    {k61, 0x021F, "FloatSub",      "ff",   'f', "a - b"},
    {k61, 0x0221, "FloatNe",       "ff",   'i', "1 when a ≠ b, else 0"},
    {k61, 0x0222, "FloatEq",       "ff",   'i', "1 when a = b, else 0"},
    {k61, 0x0223, "FloatGe",       "ff",   'i', "1 when a ≥ b, else 0"},
    {k61, 0x0224, "FloatGt",       "ff",   'i', "1 when a > b, else 0"},
    {k61, 0x0225, "FloatLe",       "ff",   'i', "1 when a ≤ b, else 0"},
    {k61, 0x0226, "FloatLt",       "ff",   'i', "1 when a < b, else 0"},
    {k61, 0x0231, "FloatToDouble", "f",    'D', "the address of the value widened to a double (for printf's %f)"},
    {k61, 0x0235, "FloatToLong",   "f",    'l', "the value without its fraction"},
    {k61, 0x0236, "FloatToULong",  "f",    'L', "the value without its fraction, as FloatToLong"},
    // Absolute values and text conversions; floats are widened to double.
    {k61, 0x1010, "abs",           "i",    'i', "the absolute value"},
    {k61, 0x1011, "labs",          "l",    'l', "the absolute value"},
    {k61, 0x1012, "FloatAbs",      "f",    'f', "the absolute value"},
    {k61, 0x1020, "atof",          "p",    'f', "the text's number as a float (0 when it starts with none)"},
    {k61, 0x1021, "atoi",          "p",    'i', "the text's number as an int"},
    {k61, 0x1022, "atol",          "p",    'l', "the text's number as a long"},
    {k61, 0x1023, "fcvt",          "fipp", 'p', "the digits of the value with ndigits after the point; the point's place and the sign through the pointers"},
    {k61, 0x1024, "gcvt",          "fip",  'p', "the value with ndigits significant digits, in the buffer"},
    {k61, 0x1025, "itoa",          "ipi",  'p', "the value as text in the radix, in the buffer"},
    {k61, 0x1026, "ltoa",          "lpi",  'p', "the value as text in the radix, in the buffer"},
    {k61, 0x1027, "ultoa",         "Lpi",  'p', "the unsigned value as text in the radix, in the buffer"},
    {k61, 0x1028, "FloatToText",   "fip",  'p', "the value with 1 to 6 decimals (0: 2) in the buffer"},

    // ---- INT 62h: terminal and engine services
    // Properties (the key is an unsigned 16-bit word).
    {k62, 0x1001, "GetProperty",              "u",        'u', "the value of the job's property with that key, or 0"},
    // Display.
    {k62, 0x1101, "PutChar",                  "i",        'v', "shows one character at the cursor"},
    {k62, 0x1102, "PutString",                "p",        'i', "shows the text at the cursor"},
    {k62, 0x1103, "NewLine",                  "",         'i', "moves the cursor to the start of the next row"},
    {k62, 0x1104, "SetCursorPos",             "ii",       'v', "puts the cursor at row, column"},
    {k62, 0x1105, "GetCursorPos",             "",         'i', "the cursor: row in the high byte, column in the low"},
    {k62, 0x1106, "SetActivePage",            "i",        'v', "draws on display page 0 or 1"},
    {k62, 0x1111, "ClearScreen",              "",         'v', "clears the screen and homes the cursor"},
    {k62, 0x1112, "ClearToEnd",               "ii",       'v', "clears from row, column to the end of the screen"},
    {k62, 0x1113, "FillRow",                  "iiii",     'v', "fills count cells of a row from the column with the character"},
    {k62, 0x1114, "ShowCursor",               "i",        'v', "shows (1) or hides (0) the cursor"},
    {k62, 0x1115, "SetFont",                  "i",        'v', "selects font 1 (small) or 0 (large) and its screen geometry"},
    {k62, 0x1116, "SetGlyph",                 "iip",      'v', "sets a character's glyph from the bytes"},
    {k62, 0x1117, "GetGlyph",                 "iip",      'v', "copies a character's glyph into the bytes"},
    {k62, 0x1118, "FillField",                "iiiii",    'v', "draws an input field: row, column, fill character, width, old length"},
    {k62, 0x111A, "PrintAt",                  "iip.",     'i', "formats the text and its arguments at row, column"},
    {k62, 0x1120, "PutWideChar",              "p",        'i', "shows the double-byte character of the text"},
    // Keyboard.
    {k62, 0x1201, "GetKeyEcho",               "",         'i', "waits for a key and shows it"},
    {k62, 0x1202, "GetKey",                   "",         'i', "waits for a key"},
    {k62, 0x1203, "ReadLine",                 "pi",       'p', "reads a line from the keypad into the buffer, at most count"},
    {k62, 0x1204, "KeyPressed",               "",         'i', "non-zero when a key is waiting"},
    {k62, 0x1205, "KeyboardReserved",         "",         'v', "does nothing (kept for its number)"},
    {k62, 0x1206, "SetKeyMap",                "pi",       'v', "hands the keypad the key table of count bytes"},
    {k62, 0x1207, "GetKeyMap",                "pi",       'v', "copies the keypad's key table into the buffer"},
    {k62, 0x1208, "SetKeyboardParam",         "ii",       'v', "sets one of the keypad's terminal parameters"},
    // Scanner.
    {k62, 0x1301, "ReadScan",                 "ppp",      'i', "the scanned data into the buffer, its code type and attribute through the pointers; its length, 0 when none"},
    {k62, 0x1302, "ResetSymbologies",         "",         'v', "puts the scanner's symbologies back to their defaults"},
    {k62, 0x1303, "SetScanner",               "i",        'v', "switches the scanner on (1) or off (0)"},
    {k62, 0x1304, "SetSymbology",             "ii",       'v', "sets one symbology of the scanner"},
    {k62, 0x1306, "GetScannerState",          "",         'i', "non-zero while the scanner is on"},
    {k62, 0x1307, "GetLastCodeType",          "",         'i', "the code type of the last scan"},
    {k62, 0x1308, "GetLastCodeInfo",          "",         'i', "the second attribute of the last scan"},
    {k62, 0x1309, "TriggerScanner",           "",         'v', "triggers the scanner"},
    // Serial port and packets.
    {k62, 0x1401, "ComGetByte",               "",         'i', "the next byte from the serial port, or -1"},
    {k62, 0x1402, "ComPutByte",               "i",        'v', "sends one byte on the serial port"},
    {k62, 0x1403, "ComPutString",             "p",        'v', "sends the text on the serial port"},
    {k62, 0x1404, "IsLinkReady",              "",         'i', "non-zero when the serial link is ready"},
    {k62, 0x1405, "ReceivePacket",            "p",        'i', "receives one packet into the buffer; its length"},
    {k62, 0x1406, "SendPacket",               "p",        'i', "sends the text as one packet"},
    {k62, 0x1407, "SendText",                 "pi",       'i', "sends length bytes of the data; 0 sent, 1 failed or aborted"},
    {k62, 0x1408, "PrepareComPort",           "i",        'v', "prepares the serial port"},
    {k62, 0x1409, "SendData",                 "pii",      'i', "sends the text in the mode given; 0 sent, 1 failed or aborted"},
    {k62, 0x140A, "SetComParams",             "iiii",     'v', "sets the serial port's speed and framing"},
    {k62, 0x140B, "SetComSwitch",             "ii",       'v', "switches a serial line on or off"},
    {k62, 0x140C, "SetComMode",               "i",        'v', "sets the serial port's mode"},
    {k62, 0x140D, "SetComOption6",            "i",        'i', "sets the port's option 6 to the value; AL of the service xor 1"},
    {k62, 0x140E, "GetComOption6",            "",         'i', "the port's option 6"},
    {k62, 0x1410, "SetComLine2",              "i",        'v', "sets serial line 2"},
    {k62, 0x1411, "GetComLine1",              "",         'i', "serial line 1"},
    {k62, 0x1412, "SetComLine1",              "i",        'v', "sets serial line 1"},
    {k62, 0x1413, "GetComLine2",              "",         'i', "serial line 2"},
    // Beeper, date, time, system text.
    {k62, 0x1501, "Beep",                     "ii",       'v', "sounds the beeper: tone, length"},
    {k62, 0x1502, "Alarm",                    "ip",       'v', "sounds the alarm count times and logs the reason"},
    {k62, 0x1503, "SetSoundSwitch",           "i",        'v', "switches the sound on (1) or off (0)"},
    {k62, 0x1504, "SetSoundLevel",            "i",        'v', "sets the sound level"},
    {k62, 0x1581, "GetDateText",              "p",        'p', "today's date as text, in the buffer"},
    {k62, 0x1582, "GetTimeText",              "p",        'p', "the time as text, in the buffer"},
    {k62, 0x1583, "GetDateTextAs",            "pi",       'p', "today's date as text in the style given, in the buffer"},
    {k62, 0x1591, "GetSystemText",            "p",        'p', "the terminal's system text, in the buffer (null: the scratch buffer)"},
    // File search and resizing on streams; byte counts are unsigned.
    {k62, 0x1601, "SearchByte",               "Fipi",     'l', "the position of the next byte value in the stream"},
    {k62, 0x1602, "SearchField",              "Fpiiii",   'l', "the offset of the next line whose field holds the key, -1 if none"},
    {k62, 0x1603, "SearchFixedField",         "Fpiii.",   'l', "SearchField for fixed-width fields (the widths follow)"},
    {k62, 0x1604, "ResizeFileAt",             "Fui",      'l', "inserts or deletes count bytes at the stream's position"},
    {k62, 0x1605, "TruncateFile",             "Fl",       'i', "cuts the stream's file at the length"},
    {k62, 0x1606, "GetFreeSpace",             "",         'l', "the bytes free on the disk"},
    {k62, 0x1607, "SeekFile",                 "Fli",      'l', "moves the stream's position; the new position"},
    // Records by file name; record numbers are unsigned.
    {k62, 0x2111, "CountRecords",             "p",        'u', "the number of records in the named data file"},
    {k62, 0x2112, "ReadRecord",               "pui",      'p', "record number n of the named file, into the record buffer"},
    {k62, 0x2113, "ReplaceRecord",            "pup",      'i', "replaces record n of the named file with the text"},
    {k62, 0x2114, "InsertRecord",             "pup",      'i', "inserts the text as record n of the named file"},
    {k62, 0x2115, "AppendRecord",             "pp",       'i', "appends the text as the last record of the named file"},
    {k62, 0x2116, "DeleteRecord",             "pu",       'i', "deletes record n of the named file"},
    {k62, 0x2117, "DeleteRecordsFrom",        "pu",       'i', "deletes the named file's records from n on"},
    {k62, 0x2118, "DeleteLastRecord",         "p",        'i', "deletes the named file's last record"},
    {k62, 0x2119, "SeekRecord",               "Fu",       'l', "the offset of record n in the stream, -1 when the file has fewer"},
    {k62, 0x211A, "BuildRecord",              "i",        'p', "the record of the definition built from its nodes' values"},
    {k62, 0x211B, "StoreRecordFields",        "i",        'v', "the record buffer's fields into the definition's nodes"},
    {k62, 0x211C, "SetNodeValueByName",       "np",       'v', "sets the value of the named node from the text"},
    {k62, 0x2121, "AddRecordFrame",           "pi",       'p', "the text framed as the record definition says, in place"},
    {k62, 0x2122, "StripRecordFrame",         "pi",       'p', "the text unframed, in place"},
    {k62, 0x2123, "OpenDataFile",             "ppip",     'F', "opens a data file in the mode given; its stream, 0 on failure"},
    {k62, 0x2124, "DisableRecordWrite",       "pi",       'v', "non-zero switches end-of-record writes of the file's record definition off, 0 on"},
    // Records and fields by record name.
    {k62, 0x21C1, "ReadRecordByName",         "pui",      'p', "record n of the named record's data file, into the record buffer"},
    {k62, 0x21C2, "ReplaceRecordByName",      "pup",      'i', "replaces record n of the named record's data file"},
    {k62, 0x21C3, "InsertRecordByName",       "pup",      'i', "inserts the text as record n of the named record's data file"},
    {k62, 0x21C4, "AppendRecordByName",       "pp",       'i', "appends the text to the named record's data file"},
    {k62, 0x21C5, "ReadFieldByName",          "puii",     'p', "a field of record n of the named record's data file"},
    {k62, 0x21C6, "ReplaceFieldByName",       "puiip",    'i', "replaces a field of record n of the named record's data file"},
    {k62, 0x21C7, "DisableRecordWriteByName", "pi",       'v', "as DisableRecordWrite, the record definition by its name"},
    // Fields in data files and in texts.
    {k62, 0x2211, "ReadField",                "puii",     'p', "field f of record n of the named data file"},
    {k62, 0x2212, "ReplaceField",             "puiip",    'i', "replaces field f of record n of the named data file"},
    {k62, 0x2213, "FindRecord",               "ppiiiui",  'u', "the number of the first record from the first one given whose field holds the key, 0 if none"},
    {k62, 0x2214, "FindRecordText",           "ppiiiuip", 'u', "FindRecord, the record's text into the buffer"},
    {k62, 0x2221, "FindField",                "pippp",    'i', "the offset of field f in the text; its length through the pointer"},
    {k62, 0x2222, "FindFixedField",           "pip",      'i', "the offset of fixed-width field f; its width through the pointer"},
    {k62, 0x2224, "GetFieldWidth",            "i",        'i', "the field width of the node"},
    {k62, 0x2225, "PadField",                 "ip",       'p', "the text padded in place with spaces to the node's field width"},
    {k62, 0x2226, "CopyField",                "piip",     'p', "field f of the text into the buffer, or 0"},
    // Node values.
    {k62, 0x2311, "GetNodeValueText",         "ipp",      'p', "the node's value as text, in the buffer"},
    {k62, 0x2312, "SetNodeValueFromText",     "ipp",      'i', "sets the node's value from the text; 1 when it converted"},
    // Lookup files and searching.
    {k62, 0x2411, "GetLookupFileName",        "n",        'p', "the lookup file name of the named collect node"},
    {k62, 0x2412, "GetLookupLineNumber",      "n",        'i', "the line that the named node's lookup found"},
    {k62, 0x2413, "GetLookupData",            "ni",       'p', "column c of the line that the named node's lookup found"},
    {k62, 0x2414, "SetLookupData",            "nip",      'i', "replaces column c of the line that the named node's lookup found"},
    {k62, 0x2470, "BinarySearchWords",        "puuu",     'i', "the index of the value in a sorted table of words, or -1"},
    {k62, 0x2480, "SearchIndexedFile",        "pppiiip",  'l', "the position of the key's line in a data file through its index file, -1 if none; the line into the buffer"},
    {k62, 0x2485, "SearchSortedFile",         "piiilpp",  'l', "the position of the key's line in a data file sorted by it, -1 if none"},
    // Nodes and verification results.
    {k62, 0x2511, "GetNodeIDByName",          "n",        'i', "the id of the named node, or 0"},
    {k62, 0x2531, "GetPreviousNodeID",        "",         'i', "the id of the node run before the current one"},
    {k62, 0x2532, "GetLastLinkNumber",        "",         'i', "the number of the last link taken"},
    {k62, 0x2551, "GetVerifyResult",          "",         'i', "the result of the last verification (0 passed, 1001 to 1005 the reason)"},
    {k62, 0x2552, "GetEnteredData",           "",         'p', "the address of the last data entered"},
    {k62, 0x2571, "GetMenuLastKey",           "n",        'i', "the key that last left the named menu node, 0 before"},
    // Programs and interrupts (register values are plain words).
    {k62, 0x3010, "RunProgram",               "p",        'i', "runs the DOS command line inside the program"},
    {k62, 0x3011, "CallInterrupt",            "iuuuu",    'i', "the interrupt with AX, BX, CX, DX from the words after it (they receive the results); 1 on carry"},
    {k62, 0x3012, "CallInterruptRegs",        "ipppp",    'i', "CallInterrupt with the four registers through pointers (0: none)"},
    // Strings.
    {k62, 0x4010, "StrPut",                   "pipii",    'p', "copies count characters of src from start into dest at pos (-1: at the end)"},
    {k62, 0x4011, "StrJoin",                  "ppp",      'p', "dest holding a followed by b"},
    // Trace.
    {k62, 0x5010, "Trace",                    "p.",       'v', "formats the text to the trace hook (pdt --trace)"},
}};

// Counts the rows of one interrupt by going through the whole table, wherever they stand. It is
// used only in the static_asserts below, so its cost falls on the build and not on a running
// program.
constexpr size_t CountOf(LibInterrupt interrupt) {
  size_t count = 0;
  // The comparison binds tighter than the conditional, and the assignment comes last: a row of
  // this interrupt adds 1, any other row adds 0.
  for (const LibFunction& f : kLibFunctions) count += f.interrupt == interrupt ? 1 : 0;
  return count;
}

// The dispatcher searches each interrupt's run of entries from its start and
// jobgen relies on one number per function, so the order is part of the table.
constexpr bool InOrder() {
  // Comparing each row with the one before it is enough, because a sequence whose neighbours all
  // rise is ordered as a whole. The loop starts at 1, since row 0 has no row before it.
  for (size_t i = 1; i < kLibFunctions.size(); ++i) {
    const LibFunction& a = kLibFunctions[i - 1];
    const LibFunction& b = kLibFunctions[i];
    // An interrupt that falls back means that a row stands in the wrong group. Refusing it keeps
    // the rows of each interrupt in one unbroken run.
    if (a.interrupt > b.interrupt) return false;
    // Equal numbers are refused as well as falling ones, which makes each pair of interrupt and
    // number unique. Numbers are compared only within one interrupt: isxdigit ends the first group
    // at 0x411A and LongShl starts the next at 0x0111, which is in order. Gaps are allowed, as
    // between 0x0114 and 0x0118.
    if (a.interrupt == b.interrupt && a.number >= b.number) return false;
  }
  return true;
}

// Two rows with the same name would make the lookup by name ambiguous: the sorted index would hold
// both side by side, in an order that std::sort does not promise, and the search would return
// whichever came first. The rule covers all three interrupts together, because a name is looked up
// without its interrupt.
constexpr bool NamesUnique() {
  // The inner loop starts after i, so each pair is compared once and no row is compared with
  // itself. Upper and lower case count as different, so names that differ only in case would pass.
  for (size_t i = 0; i < kLibFunctions.size(); ++i)
    for (size_t j = i + 1; j < kLibFunctions.size(); ++j)
      if (kLibFunctions[i].name == kLibFunctions[j].name) return false;
  return true;
}

// Checks the letters of every row against the two alphabets that the binding and ArgumentWords
// understand. A new letter has to be added here, to a Form in lib_binding.h when typed handlers
// are to serve it, and to ArgumentWords when it takes more than one word.
constexpr bool FormsValid() {
  for (const LibFunction& f : kLibFunctions) {
    // A function without arguments has an empty text, so the loop does not run for it and only its
    // result letter is checked.
    for (size_t i = 0; i < f.args.size(); ++i) {
      const char c = f.args[i];
      // The dot stands for a variable number of further arguments. Nothing can follow it, because
      // the place of a later argument in the frame would depend on how many were passed. In "pup."
      // the dot has index 3 and the size is 4, so 3 + 1 equals the size and the row passes.
      if (c == '.') {
        if (i + 1 != f.args.size()) return false;
      } else if (std::string_view("iulLfpnF").find(c) == std::string_view::npos) {
        // The letters 'v' and 'D' are valid as results only, so a row that uses one of them for an
        // argument is refused here.
        return false;
      }
    }
    // The result alphabet differs from that of the arguments: 'v' and 'D' are added, while 'n' and
    // the dot are left out. Exactly one letter is looked up, because a function has one result,
    // and a function that returns nothing must say so with 'v'.
    if (std::string_view("iulLfpFvD").find(f.result) == std::string_view::npos) return false;
  }
  return true;
}

// Only the presence of a text is checked, not what it says. The check also notices a table with
// too few rows: std::array fills the places left over with value-initialized rows, and those have
// no meaning text.
constexpr bool MeaningsGiven() {
  for (const LibFunction& f : kLibFunctions) {
    if (f.meaning.empty()) return false;
  }
  return true;
}

// The three counts are constants kept apart from the table. To add a function, put its row at the
// place its number demands and raise both the count of its interrupt and the total. Checking each
// group separately also catches a row that was given the wrong interrupt, which would leave the
// total unchanged.
static_assert(CountOf(k60) == kCLibraryCount);
static_assert(CountOf(k61) == kArithmeticCount);
static_assert(CountOf(k62) == kTerminalCount);
// The total is the length of the table and also of the handler array in LibBindings, so every
// position the lookups return is a valid index into both. With the three group counts proved
// above, this line makes sure that each row belongs to one of the three interrupts.
static_assert(kCLibraryCount + kArithmeticCount + kTerminalCount == kLibFunctionCount);
// The checks from here on look at the content of the rows, not at their number. Each one reduces
// the table to a single yes or no, so a failure names the broken rule but not the row; the row to
// look at is normally the one edited last.
static_assert(InOrder(), "each interrupt's entries in ascending number order, 60h to 62h");
static_assert(NamesUnique(), "a lib function name is called by name from job sources");
static_assert(FormsValid(), "unknown form letter, or '.' not last");
static_assert(MeaningsGiven(), "jobgen --functions gives each function's meaning");

// The catalogue's positions in the order of their names, for lookups by name
// (every engine start binds each handler by its name).
constexpr std::array<int16_t, kLibFunctionCount> BuildNameOrder() {
  // The array starts zeroed and is then filled with the positions 0, 1, 2 and so on. Only these
  // numbers are sorted; the rows themselves have to stay in number order, because their index is
  // the position that the rest of the engine uses.
  std::array<int16_t, kLibFunctionCount> order{};
  // An int16_t is wide enough for a table of a few hundred rows and keeps the index at two bytes
  // an entry. LibBindings stores its positions in the same type.
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int16_t>(i);
  // The comparison looks up the names behind the two positions and compares them byte by byte.
  // Capital letters therefore come before the underscore, and the underscore before small letters:
  // AddRecordFrame is first, _exit stands before abs, and write is last. Any search in the result
  // must use this same order. Sorting in a constant expression needs the constexpr std::sort of
  // C++20.
  std::sort(order.begin(), order.end(),
            [](int16_t a, int16_t b) { return kLibFunctions[static_cast<size_t>(a)].name < kLibFunctions[static_cast<size_t>(b)].name; });
  return order;
}
// Being constexpr, the index is computed by the compiler and ready before any code runs. A lookup
// by name therefore works even from the constructor of a static object, and a start of the engine
// spends no time on sorting.
constexpr std::array<int16_t, kLibFunctionCount> kNameOrder = BuildNameOrder();

}  // namespace

// The span refers to the static table, so it stays valid for the whole run and copying it copies
// no rows. The rows are constant. Callers index it with a position from one of the lookups and
// have to rule out -1 first, since the span's operator does not check its range.
std::span<const LibFunction> LibCatalogue() { return kLibFunctions; }

// Finds a row by its interrupt and number with a scan from the start of the table, so the cost
// grows with the position. LibBindings::Find answers the same question with a binary search over
// its own sorted keys. At most one row can match, because InOrder allows no pair twice.
int FindLibFunction(LibInterrupt interrupt, uint16_t number) {
  const auto it = std::find_if(kLibFunctions.begin(), kLibFunctions.end(), [&](const LibFunction& f) {
    // Both parts have to match, since the interrupts use overlapping numbers: 0x1111 is fclose
    // under k60 and ClearScreen under k62. In the same way 0x1119 is fgets under k60 but has no
    // row under k62, so there the answer is -1.
    return f.interrupt == interrupt && f.number == number;
  });
  // The distance from the first row is the position. Position 0 is a real row, clearerr, so a
  // missing function needs a value outside the range; callers test for a negative result, not for
  // zero.
  return it == kLibFunctions.end() ? -1 : static_cast<int>(it - kLibFunctions.begin());
}

// Finds a row by its exact name, with upper and lower case kept apart, whatever interrupt it
// belongs to. The typed Bind comes here twice on its way, once through Check and once when the
// message needs no name but the handler needs its place; both rely on names being unique.
int FindLibFunction(std::string_view name) {
  // The search runs over the sorted positions, but its key is a name, so the comparison takes two
  // different types: an element of the index on the left and the key on the right. lower_bound
  // calls it in that order only. It halves the range at each step and needs no conversion of the
  // name to a position.
  const auto it = std::lower_bound(kNameOrder.begin(), kNameOrder.end(), name, [](int16_t position, std::string_view key) {
    // The position is only the way to the name. This must order names exactly as BuildNameOrder
    // sorted them; with any other order the search could walk past a name that is there.
    return kLibFunctions[static_cast<size_t>(position)].name < key;
  });
  // lower_bound gives the first name that is not smaller than the key, which need not be the key
  // itself. For "GetProp" it stops at GetProperty, the names differ and the answer is -1. A key
  // that sorts after write, such as "xyz", ends at end(), which must not be dereferenced, so that
  // test comes first.
  return it != kNameOrder.end() && kLibFunctions[static_cast<size_t>(*it)].name == name ? *it : -1;
}

// Gives the size of the fixed arguments in 16-bit words by adding up the letters. For fseek, "Fli"
// gives 1 + 2 + 1 = 4, and for fcvt, "fipp" gives 2 + 1 + 1 + 1 = 5. A function without arguments
// gives 0. The result letter plays no part, because results come back in registers and not in the
// frame.
int ArgumentWords(const LibFunction& function) {
  int words = 0;
  for (const char c : function.args) {
    // The sizes have to agree with kBytes of the Form types in lib_binding.h, which place the
    // arguments for typed handlers: two words here are four bytes there. If the two differed, the
    // words counted here would no longer be the ones that a handler reads.
    switch (c) {
      case 'l':
      case 'L':
      case 'f':
        // A long, signed or unsigned, and a float are 32 bits wide. The float counts as single
        // precision, not widened to a double, so the two arguments of FloatAdd take four words.
        words += 2;
        break;
      case '.':
        // The number of variadic arguments is known only to the caller, so the dot adds nothing
        // and the sum is a lower bound for such functions. For fprintf, "Fp." gives 2: the stream
        // and the format, without the values to be formatted.
        break;
      default:
        // The letters that arrive here are 'i', 'u', 'p', 'n' and 'F', each one word; pointers are
        // near and streams are passed as a word too. FormsValid keeps other letters out of the
        // table. A new letter for a wider value would also be counted as one word here until it
        // gets a case above.
        words += 1;
        break;
    }
  }
  return words;
}

}  // namespace engine
