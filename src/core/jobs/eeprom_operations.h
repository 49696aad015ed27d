#pragma once

#include "board_session.h"

#include <cstdint>
#include <vector>

// The EEPROM's operations over a session whose link is ready: written
// after the flash or alone (then without a Chip Erase, which would wipe
// the flash as well), verified, read; each image checked against the
// chip's EEPROM before anything is written.

// The EEPROM image against the chip that answered: a chip with an EEPROM
// this program knows, every byte inside it. Said to the operator when not.
bool EepromImageFits(TBoardSession& session, const std::vector<std::uint8_t>& image);
// What writing and verifying `image` takes on the link (its chip known).
std::uint64_t EepromPassNs(const TProgrammerLink& link, const std::vector<std::uint8_t>& image);
// Whether a pass still tells the front end how long it takes, or the pass
// before it counted it already.
enum class TPassAnnounced { Now, Already };
TJobResult WriteAndVerifyEeprom(TBoardSession& session, const std::vector<std::uint8_t>& image,
                                TPassAnnounced announce = TPassAnnounced::Now);
TJobResult VerifyEeprom(TBoardSession& session, const std::vector<std::uint8_t>& image);
// Reads the whole EEPROM; a chip that did not name itself has no EEPROM
// size to read. `again`: the second reading, which checks the first.
TJobResult ReadTheEeprom(TBoardSession& session, std::vector<std::uint8_t>& eeprom, bool again = false);
