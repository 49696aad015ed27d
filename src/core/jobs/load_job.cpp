// The jobs behind the Load button and the command line, each a short list
// of operations over one board session.

#include "load_job.h"

#include "board_session.h"
#include "eeprom_operations.h"
#include "erase_step.h"
#include "flash_operations.h"
#include "fuse_operations.h"
#include "hold_measure.h"
#include "image_file.h"
#include "load_estimate.h"
#include "short_hold_checks.h"

#include <algorithm>
#include <optional>

namespace {

// Marks `session` as the one under way for the length of a call: the
// window asks the job whether its port is open while a Load runs.
class TSessionUnderWay {
public:
    TSessionUnderWay(TBoardSession*& underWay, TBoardSession& session) : underWay_(underWay) { underWay_ = &session; }
    ~TSessionUnderWay() { underWay_ = nullptr; }
    TSessionUnderWay(const TSessionUnderWay&) = delete;
    TSessionUnderWay& operator=(const TSessionUnderWay&) = delete;

private:
    TBoardSession*& underWay_;
};

// The flash's then the EEPROM's verification, as far as each image is
// given; a stop or a failure other than a difference ends it.
TJobResult VerifyEachImage(TBoardSession& session, const TMemoryImages& images)
{
    TJobResult flash = TJobResult::Verified;
    if (images.Flash) {
        ShowProgress(&session.FrontEnd(), 0);
        flash = VerifyFlash(session, *images.Flash, TVerifyAfter::Nothing);
        if (flash != TJobResult::Verified && flash != TJobResult::Differences) return flash;
    }
    TJobResult eeprom = TJobResult::Verified;
    if (images.Eeprom) {
        const TProgrammerLink& link = session.Link();
        session.FrontEnd().PassBegins("Verifying the EEPROM",
                                      EepromReadWaitsNs(EepromImageBytes(*images.Eeprom), LinkPace(link)),
                                      link.PhaseNs);
        eeprom = VerifyEeprom(session, *images.Eeprom);
    }
    if (eeprom == TJobResult::Stopped) return eeprom;
    return flash != TJobResult::Verified ? flash : eeprom;
}

} // namespace

TLoadJob::TLoadJob(const TLoadSettings& settings, TLoadFrontEnd& frontEnd, TDelayLoop& delay)
    : settings_(settings), frontEnd_(frontEnd), delay_(delay)
{
}

TLoadJob::~TLoadJob() = default;

bool TLoadJob::PortIsOpen() const { return session_ && session_->PortIsOpen(); }

TJobResult TLoadJob::Load(const std::string& portName, const std::string& fileName)
{
    return Ended(RunLoad(portName, {}, fileName));
}

TJobResult TLoadJob::LoadImage(const std::string& portName, const std::vector<std::uint8_t>& image,
                               const std::string& fileName)
{
    return Ended(RunLoad(portName, {&image, fileName, nullptr, {}}, fileName));
}

TJobResult TLoadJob::Write(const std::string& portName, const TMemoryImages& images)
{
    return Ended(WriteImages(portName, images));
}

TJobResult TLoadJob::WriteImages(const std::string& portName, const TMemoryImages& images)
{
    if (images.Flash) return RunLoad(portName, images, images.FlashFile);
    outcome_ = {};
    TBoardSession session(settings_, frontEnd_, delay_, stop_, outcome_);
    const TSessionUnderWay underWay(session_, session);
    return ShortHoldVerdict(session, WriteEepromAlone(session, portName, images), "writing");
}

// A Load whose writing or verification failed at a hold shorter than the
// default is said to have failed there; a measured hold gets one more
// Load, from the first prompt, at the default.
TJobResult TLoadJob::RunLoad(const std::string& portName, const TMemoryImages& images, const std::string& fileName)
{
    outcome_ = {};
    {
        TBoardSession session(settings_, frontEnd_, delay_, stop_, outcome_);
        const TSessionUnderWay underWay(session_, session);
        const TJobResult first = LoadOnce(session, portName, images, fileName, settings_.MeasureHold);
        if (!settings_.MeasureHold || !FailedAtAShortHold(session, first))
            return ShortHoldVerdict(session, first, "writing");
        ShowError(&frontEnd_, "The writing failed at the measured hold of " + HoldText(session.PassUnderWayNs())
                                  + " per level: writing everything again at " + HoldText(kDefaultPhaseNs) + ".");
    }
    TLoadSettings atTheDefault = settings_;
    atTheDefault.PhaseNs = kDefaultPhaseNs;
    atTheDefault.MeasureHold = false;
    TBoardSession session(atTheDefault, frontEnd_, delay_, stop_, outcome_);
    const TSessionUnderWay underWay(session_, session);
    return LoadOnce(session, portName, images, fileName, false);
}

TJobResult TLoadJob::LoadOnce(TBoardSession& session, const std::string& portName, const TMemoryImages& images,
                              const std::string& fileName, bool measureHold)
{
    if (const TJobResult opened = session.Open(portName, {fileName, images.EepromFile}, load_text::kProgJumper);
        opened != TJobResult::Verified)
        return opened;
    session.Calibrate();
    if (const TJobResult erased = IdentifyAndErase(session, {images.Flash, images.Eeprom}, measureHold);
        erased != TJobResult::Verified)
        return erased;
    if (const TJobResult reloaded = session.ReloadAfterErase(); reloaded != TJobResult::Verified) return reloaded;
    session.HoldForThePasses();
    if (images.Flash) {
        session.SayWhenTheLinesAreSlow(images.Flash, images.Eeprom);
        const TJobResult flash = WriteAndVerifyFlash(session, *images.Flash, images.Eeprom);
        return flash == TJobResult::Verified && images.Eeprom
                   ? WriteAndVerifyEeprom(session, *images.Eeprom, TPassAnnounced::Already)
                   : flash;
    }

    // Read only now, as the window always has: the chip is erased already.
    const std::optional<std::vector<std::uint8_t>> read = ReadImageFile(fileName);
    if (!read) {
        frontEnd_.Warn(load_text::kFileError + fileName);
        return TJobResult::FileError;
    }
    session.SayWhenTheLinesAreSlow(&*read, nullptr);
    return WriteAndVerifyFlash(session, *read);
}

// The EEPROM alone: no Chip Erase, which would wipe the flash as well.
TJobResult TLoadJob::WriteEepromAlone(TBoardSession& session, const std::string& portName,
                                      const TMemoryImages& images)
{
    if (const TJobResult started =
            session.OpenAndEnable(portName, {images.EepromFile}, load_text::kProgJumperToWriteEeprom);
        started != TJobResult::Verified)
        return started;
    if (const TJobResult found = session.IdentifyForReading("Nothing was written."); found != TJobResult::Verified)
        return found;
    if (!EepromImageFits(session, *images.Eeprom)) return TJobResult::BadImage;
    if (settings_.DryRun) return DryRunEndsHere(session);
    session.SayTheHoldIsNotMeasured();
    session.HoldForThePasses();
    session.SayWhenTheLinesAreSlow(nullptr, images.Eeprom);
    return WriteAndVerifyEeprom(session, *images.Eeprom);
}

TJobResult TLoadJob::Verify(const std::string& portName, const std::vector<std::uint8_t>& image,
                            const std::string& fileName)
{
    return VerifyImages(portName, TMemoryImages{&image, fileName, nullptr, {}});
}

TJobResult TLoadJob::VerifyImages(const std::string& portName, const TMemoryImages& images)
{
    return Ended(VerifyEach(portName, images));
}

TJobResult TLoadJob::VerifyEach(const std::string& portName, const TMemoryImages& images)
{
    outcome_ = {};
    TBoardSession session(settings_, frontEnd_, delay_, stop_, outcome_);
    const TSessionUnderWay underWay(session_, session);
    if (const TJobResult started =
            session.OpenAndEnable(portName, {images.FlashFile, images.EepromFile}, load_text::kProgJumperToRead);
        started != TJobResult::Verified)
        return started;
    if (const TJobResult found = session.IdentifyForReading(); found != TJobResult::Verified) return found;
    // Data beyond the chip's flash would be read back from a wrapped-round
    // address and might match by chance.
    if (images.Flash && !FlashImageFits(session, *images.Flash)) return TJobResult::BadImage;
    if (images.Eeprom && !EepromImageFits(session, *images.Eeprom)) return TJobResult::BadImage;
    session.SayTheHoldIsNotMeasured();
    session.HoldForThePasses();
    return ShortHoldVerdict(session, VerifyEachImage(session, images), "verification");
}

TJobResult TLoadJob::Read(const std::string& portName, std::uint32_t words, std::vector<std::uint8_t>& flash,
                          const std::string& outputName)
{
    return ReadMemories(portName, words, &flash, nullptr, outputName);
}

TJobResult TLoadJob::ReadMemories(const std::string& portName, std::uint32_t words, std::vector<std::uint8_t>* flash,
                                  std::vector<std::uint8_t>* eeprom, const std::string& outputName,
                                  const std::string& eepromOutputName)
{
    return Ended(ReadInto(portName, words, flash, eeprom, outputName, eepromOutputName));
}

TJobResult TLoadJob::ReadInto(const std::string& portName, std::uint32_t words, std::vector<std::uint8_t>* flash,
                              std::vector<std::uint8_t>* eeprom, const std::string& outputName,
                              const std::string& eepromOutputName)
{
    outcome_ = {};
    TBoardSession session(settings_, frontEnd_, delay_, stop_, outcome_);
    const TSessionUnderWay underWay(session_, session);
    std::vector<std::string> outputs = {outputName};
    if (!eepromOutputName.empty()) outputs.push_back(eepromOutputName);
    if (const TJobResult started = session.OpenAndEnable(portName, outputs, load_text::kProgJumperToRead);
        started != TJobResult::Verified)
        return started;
    if (const TJobResult found = session.IdentifyForReading(); found != TJobResult::Verified) return found;
    session.SayTheHoldIsNotMeasured();
    session.HoldForThePasses();
    if (flash) {
        if (session.Link().Chip) words = session.Link().Chip->FlashWords();
        const TJobResult read = ReadAgreeing(session, *flash, [&](std::vector<std::uint8_t>& into, bool again) {
            return ReadFlash(session, words, into,
                             again ? "Reading again to check, please wait..." : "Reading, please wait...");
        });
        if (read != TJobResult::FlashRead) return ShortHoldVerdict(session, read, "reading");
    }
    if (eeprom)
        return ShortHoldVerdict(session, ReadAgreeing(session, *eeprom, [&](std::vector<std::uint8_t>& into, bool again) {
                                    return ReadTheEeprom(session, into, again);
                                }),
                                "reading");
    return TJobResult::FlashRead;
}

TJobResult TLoadJob::Erase(const std::string& portName) { return Ended(EraseTheChip(portName)); }

TJobResult TLoadJob::EraseTheChip(const std::string& portName)
{
    outcome_ = {};
    TBoardSession session(settings_, frontEnd_, delay_, stop_, outcome_);
    const TSessionUnderWay underWay(session_, session);
    if (const TJobResult opened = session.Open(portName, {}, load_text::kProgJumper); opened != TJobResult::Verified)
        return opened;
    session.Calibrate();
    if (const TJobResult erased = IdentifyAndErase(session, {}, false); erased != TJobResult::Verified) return erased;
    ShowStatus(&frontEnd_, "Erase ok");
    return TJobResult::Erased;
}

TJobResult TLoadJob::Identify(const std::string& portName) { return Ended(NameTheChip(portName)); }

TJobResult TLoadJob::NameTheChip(const std::string& portName)
{
    outcome_ = {};
    TBoardSession session(settings_, frontEnd_, delay_, stop_, outcome_);
    const TSessionUnderWay underWay(session_, session);
    if (const TJobResult started = session.OpenAndEnable(portName, {}, load_text::kProgJumperToRead);
        started != TJobResult::Verified)
        return started;
    const TJobResult found = session.IdentifyForReading("Nothing was read.", true);
    return found == TJobResult::Verified ? TJobResult::Identified : found;
}

TJobResult TLoadJob::ReadFuses(const std::string& portName, TFuseValues& read)
{
    return Ended(ReadTheFuses(portName, read));
}

TJobResult TLoadJob::ReadTheFuses(const std::string& portName, TFuseValues& read)
{
    outcome_ = {};
    TBoardSession session(settings_, frontEnd_, delay_, stop_, outcome_);
    const TSessionUnderWay underWay(session_, session);
    if (const TJobResult started =
            StartFuseJob(session, portName, load_text::kProgJumperToReadFuses, "Nothing was read.");
        started != TJobResult::Verified)
        return started;
    const TJobResult result = ReadFuseBytes(session, read);
    if (result == TJobResult::FusesRead && std::none_of(read.begin(), read.end(), [](const auto& v) { return v.has_value(); }))
        ShowStatus(&frontEnd_, std::string("The ") + session.Link().Chip->Name
                                   + " gives no way to read its fuses or lock bits over this interface");
    return result;
}

TJobResult TLoadJob::WriteFuses(const std::string& portName, const TFuseValues& request, bool unsafeAllowed,
                                TFuseValues& read)
{
    return Ended(WriteTheFuses(portName, request, unsafeAllowed, read));
}

TJobResult TLoadJob::WriteTheFuses(const std::string& portName, const TFuseValues& request, bool unsafeAllowed,
                                   TFuseValues& read)
{
    outcome_ = {};
    TBoardSession session(settings_, frontEnd_, delay_, stop_, outcome_);
    const TSessionUnderWay underWay(session_, session);
    // A chip named beforehand is checked before the port even opens.
    const TAvrChip* expected = settings_.ExpectedChip;
    if (expected) {
        if (const TJobResult checked = CheckFuseRequest(session, *expected, request, unsafeAllowed);
            checked != TJobResult::Verified)
            return checked;
    }
    if (const TJobResult started =
            StartFuseJob(session, portName, load_text::kProgJumperToWriteFuses, "Nothing was written.");
        started != TJobResult::Verified)
        return started;
    if (!expected) {
        if (const TJobResult checked = CheckFuseRequest(session, *session.Link().Chip, request, unsafeAllowed);
            checked != TJobResult::Verified)
            return checked;
    }
    // What the chip holds now, read twice: the questions are asked when
    // either reading asks them, and nothing is written unless both agree.
    TTwoReadings<TFuseValues> now;
    if (const TJobResult readNow = ReadFuseBytesTwice(session, now); readNow != TJobResult::FusesRead) return readNow;
    if (const TJobResult clock = ConfirmClockSource(session, request, now); clock != TJobResult::Verified) return clock;
    const std::optional<TAgreed<TFuseValues>> agreed = AgreedFuses(session, now, "Nothing was written.");
    if (!agreed) return TJobResult::NoAnswer;
    if (const TJobResult written = WriteFuseBytes(session, request, *agreed); written != TJobResult::Verified)
        return written;
    return CompareReadBack(session, request, read);
}

// A port that failed under a job ends it with a result of its own,
// whatever the step it failed in made of it (an unanswered read, a stop):
// the operator hears what failed and that nothing was sent after it; the
// chip's state says the rest. A stop asked from outside stays a stop.
TJobResult TLoadJob::Ended(TJobResult result)
{
    if (outcome_.PortFailure.empty() || (stop_ && stop_->load(std::memory_order_relaxed))) return result;
    frontEnd_.Warn(outcome_.PortFailure + ". Nothing was sent to the chip after it.");
    return TJobResult::PortFailed;
}

// The prompts, the port, Programming Enable and the chip's signature: a
// chip that does not name itself has no fuses this program knows.
TJobResult TLoadJob::StartFuseJob(TBoardSession& session, const std::string& portName, const char* prompt,
                                  const char* nothingDone)
{
    if (const TJobResult started = session.OpenAndEnable(portName, {}, prompt); started != TJobResult::Verified)
        return started;
    if (const TJobResult found = session.IdentifyForReading(nothingDone); found != TJobResult::Verified) return found;
    outcome_.FuseChip = session.Link().Chip;
    if (session.Link().Chip) return TJobResult::Verified;
    frontEnd_.Warn(std::string("The chip did not name itself: its fuses are unknown to this program. ") + nothingDone);
    return TJobResult::UnknownChip;
}
