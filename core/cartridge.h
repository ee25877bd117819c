// Cartridge loading: reads a plain, SMD or MDX image, or one inside a zip or rar archive,
// into 68000 words in host order, and attaches an image to the machine.
#pragma once

#include <cstdint>
#include <span>

class StateReader;
class StateWriter;

// The largest image the bank map can cover: sixteen 512 KiB banks.
constexpr int32_t kCartMaxImageSize = 0x800000;
// The largest file that can still decode to such an image (an SMD file's 512-byte header).
constexpr int32_t kCartMaxFileSize = kCartMaxImageSize + 512;

// The raw bytes of the file, or of the chosen archive member, in a buffer of the size rounded
// up to a multiple of 4 plus 4 zero bytes; free it with std::free. None when the file cannot
// be read, is not a readable archive after its magic matched, or is larger than
// kCartMaxFileSize.
uint8_t* CartReadFile(const char* path, int32_t* size);

// Undoes the SMD interleave of every whole 16 KiB block after the 512-byte header, moving the
// blocks down over the header. Returns 0, or 2 when the scratch buffer cannot be allocated.
int32_t CartDecodeSmd(uint8_t* buffer, int32_t size);

// Loads and decodes the image at path (UTF-8, any length). Returns 0 on success; 1 without a
// path; 2 when the file cannot be read or decodes to an empty image or one over
// kCartMaxImageSize; 3 when the bank-switching buffer cannot be allocated. The image and its
// size in bytes are written on success and with 3; the caller frees the image with std::free
// after detaching it.
int32_t CartLoad(const char* path, uint16_t** image, int32_t* size);

// Attaches an image and resets the machine, or detaches with (nullptr, 0).
int32_t CoreSetCartridge(uint16_t* image, int32_t size);

// The attached cartridge's identity: the CRC-32 of its image in 68000 byte order (a plain
// image file's bytes) and its size, found once when it is attached, so that a state saved
// every frame (a front end's rewind) never reads the whole image again. Zero when detached.
struct CartIdentityRecord {
  uint32_t Crc;
  uint32_t Size;
};
extern CartIdentityRecord CartIdentity;
uint32_t CartImageCrc(const uint16_t* image, uint32_t size);

// The "cart" tagged block of a save state: the identity of the cartridge the state was saved
// from (CRC-32 and size, little-endian 32 bits each). Loading it changes nothing; it is read
// before the state is applied, to refuse a state of another cartridge.
constexpr char kCartIdentityTag[] = "cart";
constexpr uint32_t kCartIdentityBlockSize = 8;
uint32_t CartIdentityStateSize();
void CartIdentityStateSave(StateWriter& out);
bool CartIdentityStateLoad(StateReader& in);
void CartIdentityStateMissing();
// False when the block names another cartridge than the one attached. A block too short to
// name one, or no cartridge attached, matches.
bool CartIdentityMatches(std::span<const uint8_t> block);
