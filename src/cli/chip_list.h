#pragma once

#include <string>

// The table of chips as `tarnwick-cli chips` prints it: one line a chip,
// with its names, signature, flash and page in words, EEPROM in bytes and
// fuse bytes.
std::string ChipListText();
