#pragma once

#include "board_session.h"
#include "communic_passes.h"

#include <cstdint>
#include <vector>

// The flash's operations over a session whose link is ready: written and
// verified, verified alone, read whole; each image checked against the
// chip first.

// The check of every record against the link's chip, said on the status
// line ("Line N: Address out of range") when it fails.
bool FlashImageFits(TBoardSession& session, const std::vector<std::uint8_t>& image);
// The programming pass, then the verification. With the EEPROM image to
// be written after it (`eepromAfter`), the time said counts that too: one
// figure for the whole job.
TJobResult WriteAndVerifyFlash(TBoardSession& session, const std::vector<std::uint8_t>& image,
                               const std::vector<std::uint8_t>* eepromAfter = nullptr);
// The verification pass and its verdict; what it follows names its words.
TJobResult VerifyFlash(TBoardSession& session, const std::vector<std::uint8_t>& image,
                       TVerifyAfter after = TVerifyAfter::Programming);
// Reads `words` words of flash into `flash` (word w's low byte at 2w),
// saying `status` first.
TJobResult ReadFlash(TBoardSession& session, std::uint32_t words, std::vector<std::uint8_t>& flash,
                     const char* status);
