#pragma once

#include <array>
#include <string>
#include <vector>

// The words of Tarnwick's window, the same in the Qt window on Linux and the
// native one on Windows: captions, the instructions, the port list, the file
// dialog and the window's own message boxes. The Load job's prompts and
// warnings are in load_job.h.
namespace window_text {

// The caption of the window and of every message box.
inline constexpr char kCaption[] = "Tarnwick";
// The file field's placeholder. A Load does not start while the field holds
// exactly this text.
inline constexpr char kNoFile[] = "Please specify a file...";
inline constexpr char kNoFileBox[] = "Please specify a file first!";
// For an error inside a Load that carries no message of its own.
inline constexpr char kUnknownErrorBox[] = "The Load ended with an unknown error.";
// Asked when the window is closed while a Load runs; OK stops the Load and
// closes the window, Cancel goes on with the Load.
inline constexpr char kCloseDuringLoadBox[] =
    "A Load is running. Stop it and close Tarnwick? The chip may be left erased or partly written.";

// What the status line says once a Load that changed the chip has ended
// without writing it: how it ended, then what the chip went through.
inline constexpr char kCancelled[] = "Cancelled";
inline constexpr char kStopped[] = "Stopped";
inline constexpr char kPortFailed[] = "The port failed";
inline constexpr char kNoAnswerAfterErase[] = "Communication failure: the chip may be erased, nothing written";
inline constexpr char kChipErased[] = "the chip is erased, nothing written";
inline constexpr char kChipErasedShort[] = "the chip is erased";
inline constexpr char kChipPartlyWritten[] = "the chip is erased and partly written";
inline constexpr char kChipNotVerified[] = "the chip is written but not verified";

// What the status line says when the file is refused before the first
// prompt: the chip has not been spoken to.
inline constexpr char kNothingSent[] = "nothing was sent to the chip";
inline constexpr char kNoDataInFile[] = "The file holds no data, nothing to write: nothing was sent to the chip";

inline constexpr char kInstructionsHeading[] = "Instructions";
// The instructions, one entry a line; the sixth line ends with a blank and
// the seventh goes on with its sentence.
inline constexpr std::array<const char*, 7> kInstructionLines = {
    "1. Connect circuit board to computer.",
    "2. Specify the COM port, to which the board has been connected to.",
    "3. Move all jumbers except JP2 to PROG position, JP2 must remain in the RUN position.",
    "4. Connect power to circuit board",
    "5. Specify the file name of the file to load.",
    "6. Press the \"Load\" button and follow the instructions. If a communication failure occurs, maybe ",
    "the jumper settings are wrong or there is a problem with the board or with the PCs serial port.",
};

inline constexpr char kCommunicationFrame[] = "Communication";
inline constexpr char kPortLabel[] = "Port:";
inline constexpr std::array<const char*, 4> kPortNames = {"COM1", "COM2", "COM3", "COM4"};
// The controls a Load disables while it runs: the Load itself, Quit, and
// everything that names what the Load works with.
inline constexpr std::array<const char*, 5> kIdleOnlyControls = {"cbPort", "EdtFile", "SpeedButton1", "BtnLoad",
                                                                 "BitBtn2"};
inline constexpr char kFileFrame[] = "File";
inline constexpr char kProgressFrame[] = "Progress";
// The folder button's tooltip.
inline constexpr char kFolderButtonTip[] = "Select the file to load";
inline constexpr char kLoadButton[] = "Load";
inline constexpr char kQuitButton[] = "Quit";

// The file dialog behind the folder button.
inline constexpr char kOpenDialogTitle[] = "Select file";
inline constexpr char kHexFilesFilter[] = "Intel .hex files (*.hex)";
inline constexpr char kHexFilesPattern[] = "*.hex";
inline constexpr char kAllFilesFilter[] = "All files (*.*)";
inline constexpr char kAllFilesPattern[] = "*.*";
inline constexpr char kDefaultSuffix[] = "hex";

// An entry of the port list: the port's name, and the adapter after it
// where the system names one ("COM5  USB Serial Port").
struct TPortChoice {
    std::string Name;  // what the Load opens
    std::string Label; // what the list shows
};
// COM1 to COM4, then the serial ports the machine has.
std::vector<TPortChoice> PortChoices();

// The instructions as one text, the lines joined by `lineEnd`.
std::string InstructionText(const std::string& lineEnd);
// The banner: the program's name and its version.
std::string BannerText();

} // namespace window_text
