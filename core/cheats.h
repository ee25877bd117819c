// Cheat codes: the Game Genie's and the (Pro) Action Replay's formats decoded to an address and
// a word, ROM codes as read patches on the cartridge bus (every 68000 read of the word, DMA and
// the Z80's bank window included, the image itself untouched), and work-RAM codes written once
// a frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CheatCode {
  uint32_t Address;  // 24-bit, even for a ROM code
  uint16_t Value;
};

// One code: Game Genie as 8 characters of its alphabet, with or without the dash after the
// fourth ("SCRA-BJX0"), or Action Replay as 6 hex digits of address and 4 of data, joined by
// ':' or a space or written together ("009C76:5478"). Letters in either case; spaces around the
// code are ignored. False when the text is none of these, or the address is neither on the
// cartridge bus (below 0x400000, even) nor in work RAM (0xFF0000 up).
bool CheatDecode(const std::string& text, CheatCode* code);
// Several codes joined by '+'. False with the first malformed one in *bad; nothing is stored
// in *codes then.
bool CheatParseList(const std::string& text, std::vector<CheatCode>* codes, std::string* bad);
// A code's Game Genie form ("XXXX-XXXX"), the inverse of CheatDecode.
std::string CheatEncodeGameGenie(const CheatCode& code);

// The codes in force. Adding a ROM code puts the patching read path into the 68000's callbacks;
// clearing the last one puts the plain bus handlers back, so no code costs nothing. CoreInit
// clears them.
bool CheatsAdd(const std::string& text, std::string* bad);
void CheatsClear();
size_t CheatsCount();
// Work-RAM codes write their values (CoreFrame, once a frame before it runs).
void CheatsFrame();
