#include "cli_options.h"

#include "environment_settings.h"

#include <charconv>
#include <map>
#include <vector>

namespace {

// The largest flash of any AVR: 128 KiB.
constexpr std::uint32_t kMostWords = 65536;

const std::map<std::string, TCliCommand> kCommands = {
    {"write", TCliCommand::Write}, {"verify", TCliCommand::Verify}, {"read", TCliCommand::Read}};

std::optional<std::uint32_t> WordCount(const std::string& text)
{
    std::uint32_t words = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, words);
    if (text.empty() || error != std::errc{} || stop != end || words == 0 || words > kMostWords) return std::nullopt;
    return words;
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
        if (name == "-p" || name == "--port") return Value(name, inlineValue, [&](const std::string& v) {
            options_.Port = v;
            return !v.empty() || Fail("--port needs a port: COM1 to COM4, a device, sim or sim:FILE");
        });
        if (name == "--trace") return Value(name, inlineValue, [&](const std::string& v) {
            options_.TracePath = v;
            return !v.empty() || Fail("--trace needs a file name");
        });
        if (name == "--hold-us") return Value(name, inlineValue, [&](const std::string& v) {
            options_.PhaseNs = PhaseNsFromHoldUs(v);
            return options_.PhaseNs || Fail(HoldTimeRefusal("--hold-us", v));
        });
        if (name == "--words") return Value(name, inlineValue, [&](const std::string& v) {
            const auto words = WordCount(v);
            if (words) options_.Words = *words;
            return words || Fail("--words \"" + v + "\" refused: a flash size in words, from 1 to 65536");
        });
        return Fail("unknown option " + arg);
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
        if (operands.empty()) return {std::nullopt, "no command: write, verify or read"};
        const auto command = kCommands.find(operands[0]);
        if (command == kCommands.end()) return {std::nullopt, "unknown command " + operands[0]};
        if (operands.size() != 2) return {std::nullopt, operands[0] + " takes exactly one HEX file"};
        options_.Command = command->second;
        options_.File = operands[1];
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

std::string UsageText()
{
    return "Usage: tarnwick-cli [options] write FILE.hex   program the chip and verify it\n"
           "       tarnwick-cli [options] verify FILE.hex  compare the chip with the file\n"
           "       tarnwick-cli [options] read FILE.hex    save the chip's flash as Intel HEX\n"
           "\n"
           "Options:\n"
           "  -p, --port PORT   COM1 to COM4 (TARNWICK_COMn applies), a device path,\n"
           "                    sim or sim:FILE (a simulated board); default COM1\n"
           "  -y, --yes         answer every jumper prompt at once (JP2 wired for\n"
           "                    programming, or a simulated board)\n"
           "      --trace FILE  record the programming lines as a Value Change Dump\n"
           "      --hold-us N   hold each level N microseconds (at least 100, the default)\n"
           "      --words N     flash size for read when the chip does not name it (1024)\n"
           "  -q, --quiet       print only warnings and errors\n"
           "  -h, --help        show this text\n"
           "      --version     show the version\n"
           "\n"
           "Exit status: 0 done, 1 the chip did not answer, 2 the verification found a\n"
           "difference, 3 the file cannot be read or holds a bad record, 4 the port\n"
           "cannot be opened, 5 cancelled at a prompt, 6 an unknown chip, 64 usage,\n"
           "73 the output file cannot be written, 130/143 stopped by Ctrl-C/SIGTERM.\n";
}
