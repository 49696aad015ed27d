#include "cli_options.h"

#include "avr_chips.h"
#include "environment_settings.h"
#include "hex_records.h"

#include <cctype>
#include <charconv>
#include <map>
#include <vector>

namespace {

// A chip that does not name itself is read with 16-bit word addresses:
// 128 KiB at most.
constexpr std::uint32_t kMostWords = kFlashByteLimit / 2;

const std::map<std::string, TCliCommand> kCommands = {
    {"write", TCliCommand::Write}, {"verify", TCliCommand::Verify}, {"read", TCliCommand::Read},
    {"erase", TCliCommand::Erase}, {"info", TCliCommand::Info}, {"fuses", TCliCommand::Fuses}, {"chips", TCliCommand::Chips}};

bool TakesAFile(TCliCommand command)
{
    return command == TCliCommand::Write || command == TCliCommand::Verify || command == TCliCommand::Read;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// What an old habit (-p for the port) would give: COM1, a device, sim.
bool LooksLikeAPort(const std::string& value)
{
    const bool comN = StartsWithNoCase(value, "com") && value.size() > 3
                      && std::isdigit(static_cast<unsigned char>(value[3]));
    return comN || value.find('/') != std::string::npos || value.find('\\') != std::string::npos
           || StartsWithNoCase(value, "sim");
}

std::string PartNames()
{
    std::string names;
    for (const TAvrChip& chip : AvrChips()) names += (names.empty() ? "" : ", ") + ShortPartName(chip);
    return names;
}

std::optional<std::uint32_t> WordCount(const std::string& text)
{
    std::uint32_t words = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, words);
    if (text.empty() || error != std::errc{} || stop != end || words == 0 || words > kMostWords) return std::nullopt;
    return words;
}

// A fuse or lock byte as people write it: 0xE2, 0XE2 or decimal 226.
std::optional<std::uint8_t> FuseByteValue(const std::string& text)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    unsigned value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value, hex ? 16 : 10);
    if (begin == end || error != std::errc{} || stop != end || value > 0xFF) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

const std::map<std::string, TFuseTarget> kFuseOptions = {
    {"--low", TFuseTarget::Low}, {"--high", TFuseTarget::High}, {"--ext", TFuseTarget::Extended},
    {"--lock", TFuseTarget::Lock}};

bool AnyFuseWrite(const TFuseValues& values)
{
    for (const auto& value : values)
        if (value) return true;
    return false;
}

class Parser {
public:
    Parser(int argc, const char* const argv[]) : args_(argv + 1, argv + argc) {}

    TCliParse Run()
    {
        std::vector<std::string> operands;
        for (next_ = 0; next_ < args_.size();) {
            const std::string arg = args_[next_++];
            if (arg == "--") {
                operands.insert(operands.end(), args_.begin() + static_cast<std::ptrdiff_t>(next_), args_.end());
                break;
            }
            if (arg.size() > 1 && arg[0] == '-') {
                if (!Option(arg)) return {std::nullopt, error_};
                if (answered_) return {options_, {}}; // --help or --version: nothing else matters
            } else {
                operands.push_back(arg);
            }
        }
        return Operands(operands);
    }

private:
    bool Option(const std::string& arg)
    {
        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (const auto equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            inlineValue = arg.substr(equals + 1);
        }
        if (name == "-h" || name == "--help") return Flag(inlineValue, [&] { Answer(TCliCommand::Help); });
        if (name == "--version") return Flag(inlineValue, [&] { Answer(TCliCommand::Version); });
        if (name == "-y" || name == "--yes") return Flag(inlineValue, [&] { options_.AnswerPrompts = true; });
        if (name == "-q" || name == "--quiet") return Flag(inlineValue, [&] { options_.Quiet = true; });
        if (name == "-v" || name == "--verbose") return Flag(inlineValue, [&] { options_.Verbose = true; });
        if (name == "-n" || name == "--dry-run") return Flag(inlineValue, [&] { options_.DryRun = true; });
        if (name == "-P" || name == "--port") return Value(name, inlineValue, [&](const std::string& v) {
            options_.Port = v;
            return !v.empty() || Fail(name + " needs a port: COM1 to COM4, a device, sim or sim:FILE");
        });
        if (name == "-p" || name == "--part") return Value(name, inlineValue, [&](const std::string& v) {
            return Part(name, v);
        });
        if (name == "--eeprom") return Value(name, inlineValue, [&](const std::string& v) {
            options_.EepromFile = v;
            return !v.empty() || Fail("--eeprom needs a HEX file");
        });
        if (const auto fuse = kFuseOptions.find(name); fuse != kFuseOptions.end())
            return Value(name, inlineValue, [&, target = fuse->second](const std::string& v) {
                options_.FuseWrites[Index(target)] = FuseByteValue(v);
                return options_.FuseWrites[Index(target)]
                       || Fail(name + " \"" + v + "\" refused: a byte, 0x00 to 0xFF or 0 to 255");
            });
        if (name == "--unsafe-fuses") return Flag(inlineValue, [&] { options_.UnsafeFuses = true; });
        if (name == "--trace") return Value(name, inlineValue, [&](const std::string& v) {
            options_.TracePath = v;
            return !v.empty() || Fail("--trace needs a file name");
        });
        if (name == "--hold-us") return Value(name, inlineValue, [&](const std::string& v) {
            options_.MeasureHold = v == kMeasuredHold;
            options_.PhaseNs = options_.MeasureHold ? std::nullopt : PhaseNsFromHoldUs(v);
            return options_.MeasureHold || options_.PhaseNs || Fail(HoldTimeRefusal("--hold-us", v));
        });
        if (name == "--lines") return Value(name, inlineValue, [&](const std::string& v) {
            options_.ModemLinesOnly = ModemLinesOnlyFrom(v);
            return options_.ModemLinesOnly || Fail(LinesRefusal("--lines", v));
        });
        if (name == "--reset") return Value(name, inlineValue, [&](const std::string& v) {
            options_.Reset = ResetWiringFrom(v);
            return options_.Reset || Fail(ResetRefusal("--reset", v));
        });
        if (name == "--words") return Value(name, inlineValue, [&](const std::string& v) {
            const auto words = WordCount(v);
            if (words) options_.Words = *words;
            return words || Fail("--words \"" + v + "\" refused: a flash size in words, from 1 to " + std::to_string(kMostWords));
        });
        return Fail("unknown option " + arg);
    }

    bool Part(const std::string& name, const std::string& value)
    {
        if (LooksLikeAPort(value))
            return Fail(name + " names the chip (for example t2313); the port is -P: -P " + value);
        options_.Part = FindChipByPart(value);
        return options_.Part || Fail(name + " \"" + value + "\" is no chip this board programs: " + PartNames());
    }

    template <typename Set> bool Flag(const std::optional<std::string>& inlineValue, Set set)
    {
        if (inlineValue) return Fail("an option without a value was given one: " + *inlineValue);
        set();
        return true;
    }

    template <typename Take> bool Value(const std::string& name, const std::optional<std::string>& inlineValue, Take take)
    {
        if (inlineValue) return take(*inlineValue);
        if (next_ >= args_.size()) return Fail(name + " needs a value");
        return take(args_[next_++]);
    }

    TCliParse Operands(const std::vector<std::string>& operands)
    {
        if (operands.empty()) return {std::nullopt, "no command: write, verify, read, erase, info, fuses or chips"};
        const auto command = kCommands.find(operands[0]);
        if (command == kCommands.end()) return {std::nullopt, "unknown command " + operands[0]};
        options_.Command = command->second;
        if (!TakesAFile(options_.Command)) {
            if (operands.size() != 1) return {std::nullopt, operands[0] + " takes no file"};
            if (!options_.EepromFile.empty()) return {std::nullopt, "--eeprom goes with write, verify and read"};
        } else if (operands.size() > 2 || (operands.size() == 1 && options_.EepromFile.empty())) {
            return {std::nullopt, operands[0] + " takes one HEX file for the flash, --eeprom FILE, or both"};
        } else if (operands.size() == 2) {
            options_.File = operands[1];
        }
        if (!options_.File.empty() && options_.File == options_.EepromFile)
            return {std::nullopt, "the flash and the EEPROM need files of their own"};
        if (options_.Command != TCliCommand::Fuses && (AnyFuseWrite(options_.FuseWrites) || options_.UnsafeFuses))
            return {std::nullopt, "--low, --high, --ext, --lock and --unsafe-fuses go with fuses"};
        if (options_.UnsafeFuses && !AnyFuseWrite(options_.FuseWrites))
            return {std::nullopt, "--unsafe-fuses goes with a value to write: --low, --high, --ext or --lock"};
        if (options_.DryRun && options_.Command != TCliCommand::Write)
            return {std::nullopt, "--dry-run goes with write alone"};
        return {options_, {}};
    }

    void Answer(TCliCommand command)
    {
        options_.Command = command;
        answered_ = true;
    }

    bool Fail(const std::string& error)
    {
        error_ = error;
        return false;
    }

    std::vector<std::string> args_;
    std::size_t next_ = 0;
    TCliOptions options_;
    std::string error_;
    bool answered_ = false;
};

} // namespace

TCliParse ParseCommandLine(int argc, const char* const argv[]) { return Parser(argc, argv).Run(); }

// The exit statuses of a job stopped by a signal: only the signals this
// system has.
#ifdef _WIN32
constexpr char kStoppedStatuses[] =
    "129/130/143/149 stopped by closing the console/Ctrl-C/SIGTERM/Ctrl-Break.\n";
#else
constexpr char kStoppedStatuses[] = "129/130/141/143 stopped by SIGHUP/Ctrl-C/SIGPIPE/SIGTERM.\n";
#endif

std::string UsageText()
{
    return "Usage: tarnwick-cli [options] write FILE.hex   program the chip and verify it\n"
           "       tarnwick-cli [options] verify FILE.hex  compare the chip with the file\n"
           "       tarnwick-cli [options] read FILE.hex    save the chip's flash as Intel HEX\n"
           "       (each also with --eeprom FILE.eep, or with that alone)\n"
           "       tarnwick-cli [options] erase            erase the chip\n"
           "       tarnwick-cli [options] info             show the chip's signature, sizes and fuses\n"
           "       tarnwick-cli [options] fuses            show the fuses and the lock byte\n"
           "       tarnwick-cli [options] fuses --low 0xE2 [--high V] [--ext V] [--lock V]\n"
           "                                               write them (no erase), read them\n"
           "                                               back and compare\n"
           "       tarnwick-cli chips                      list the chips this program knows\n"
           "\n"
           "Options:\n"
           "  -P, --port PORT   COM1 to COM4 (TARNWICK_COMn applies), a device path,\n"
           "                    sim, sim:FILE, sim:CHIP or sim:CHIP:FILE (a simulated\n"
           "                    board; CHIP as -p names it, FILE keeps its flash),\n"
           "                    sim-ft232r... (the same behind a simulated FT232R),\n"
           "                    ftdi or ftdi:SERIAL (the first FT232R found, or the one\n"
           "                    with that serial number: libftdi, D2XX on Windows).\n"
           "                    A device on an FTDI FT232R is clocked from a buffer in\n"
           "                    its synchronous bit-bang mode, on the same pins.\n"
           "                    Without -P: TARNWICK_PORT, else COM1 when TARNWICK_COM1\n"
           "                    is set; there is no other default\n"
           "  -p, --part PART   the chip you expect (ATtiny2313, t2313, 2313, 90s2313):\n"
           "                    another chip stops the job before anything is erased.\n"
           "                    A signature that several chips share (chips shows\n"
           "                    them) is programmed only as the chip -p names\n"
           "  -y, --yes         answer every jumper prompt at once (JP2 wired for\n"
           "                    programming, or a simulated board)\n"
           "      --reset txd   RESET on TXD, a break holding it low (the common serial\n"
           "                    programming cable; an FT232R's D0): the program moves\n"
           "                    RESET itself and asks nothing, and lets the chip run at\n"
           "                    the end. --reset !txd: a cable that inverts it.\n"
           "                    --reset jumper: JP2, moved at each prompt (the default)\n"
           "  -n, --dry-run     write: check the file and the chip, then stop before\n"
           "                    the erase\n"
           "      --eeprom FILE the EEPROM's Intel HEX file: written (and verified) after\n"
           "                    the flash, verified, or read into. Alone with write, the\n"
           "                    chip is not erased and the flash is left as it is. The\n"
           "                    erase of a flash write clears the EEPROM too, unless the\n"
           "                    chip's EESAVE fuse is programmed\n"
           "      --low V, --high V, --ext V, --lock V\n"
           "                    fuses: the low, high or extended fuse or the lock byte to\n"
           "                    write (0xE2 or 226). A byte the chip lacks is refused;\n"
           "                    so is SPIEN unprogrammed, which would cut the chip off.\n"
           "                    Bits the chip does not use read back as 1 and are not\n"
           "                    compared. A clock source outside the chip (a crystal, an\n"
           "                    external clock) is asked about first (-y answers); so is\n"
           "                    a clock too slow for a 100 us hold, which -y answers\n"
           "                    only with a --hold-us long enough for it\n"
           "      --unsafe-fuses\n"
           "                    let through RSTDISBL or DWEN programmed, which cut this\n"
           "                    programmer off from the chip; only after typing yes at\n"
           "                    one more prompt, which -y does not answer\n"
           "  -v, --verbose     print each instruction sent and the chip's answer\n"
           "  -q, --quiet       print only warnings, errors and differences\n"
           "      --trace FILE  record the programming lines as a Value Change Dump\n"
           "      --hold-us N   hold each level N microseconds, 1 to 1000000 (100), while\n"
           "                    the flash and EEPROM are written, verified or read (read\n"
           "                    twice below 100); finding and erasing the chip and the\n"
           "                    fuses never go below 100. A hold too short for the board\n"
           "                    fails loudly\n"
           "      --hold-us auto\n"
           "                    measure the shortest hold the board allows before the\n"
           "                    Chip Erase and write at 4 times it; if the writing fails\n"
           "                    there, write everything again at 100\n"
           "      --lines modem one modem line a call, even on an FT232R (--lines auto:\n"
           "                    from a buffer where the adapter can, the default)\n"
           "      --words N     flash size for read when the chip does not name it (1024)\n"
           "  -h, --help        show this text\n"
           "      --version     show the version\n"
           "\n"
           "Environment: TARNWICK_PORT, TARNWICK_COM1 to TARNWICK_COM4, TARNWICK_TRACE,\n"
           "TARNWICK_HOLD_US (as --hold-us), TARNWICK_LINES (as --lines),\n"
           "TARNWICK_RESET (as --reset).\n"
           "\n"
           "Exit status: 0 done, 1 the chip did not answer (or a USB transfer to the\n"
           "FT232R failed), 2 the verification found a difference (or the job failed at\n"
           "a hold under 100 us), 3 the file cannot be read, holds a bad record or no\n"
           "data, 4 the port cannot be opened, 5 cancelled at a prompt, 6 an unknown\n"
           "chip or not the chip -p names, 64 usage or a fuse value refused, 73 the\n"
           "output file cannot be written,\n"
           + std::string(kStoppedStatuses);
}
