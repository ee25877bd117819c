// The machine's global records and the core's operations: initialise, reset, run a frame.
#include "core/machine.h"

#include <cstdlib>
#include <cstring>

#include "sound/fm_registers.h"
#include "sound/mixer.h"
#include "sound/psg.h"

MachineState Machine;
uint32_t CoreOptions = 0xFFFFFFFFu;
uint32_t PadButtons[2];
BatteryRamInfo BatteryRam;
uint8_t* BankBuffer;
uint8_t BankMap[16];

uint32_t SampleRate;
uint32_t SamplesPerFrame;
uint32_t LinesPerFrame;
int16_t* SoundBuffer;
SoundLineFn SoundLineHook;
uint32_t SkipRender;
int32_t CyclesDone68k;
int32_t CyclesDoneZ80;

int32_t CoreInit() {
  std::memset(&Machine, 0, sizeof(Machine));
  PadButtons[0] = PadButtons[1] = 0;
  // The previous CoreExit freed the buffer; forget it and detect the range again.
  BatteryRam.Data = nullptr;
  BatteryRam.Redetect = 1;
  return 0;
}

void CoreExit() {
  std::free(BatteryRam.Data);
  BatteryRam.Data = nullptr;
  std::free(BankBuffer);
  BankBuffer = nullptr;
}

int32_t CoreReset(int32_t clearMemory) {
  if (Machine.RomSize == 0) return 1;
  std::memset(&Machine.Video, 0, sizeof(Machine.Video));
  std::memset(Machine.Vram, 0, sizeof(Machine.Vram));
  std::memset(&Machine.Misc, 0, sizeof(Machine.Misc));
  if (clearMemory) std::memset(&Machine, 0, offsetof(MachineState, Rom));
  return 0;
}

void CoreSoundSetup(uint32_t options) {
  // The chips' clocks follow the loaded game's region, not the front end's frame rate.
  const bool pal = Machine.Misc.Pal != 0;
  if (options & OptFm) {
    FmInit(pal ? kFmClockPal : kFmClockNtsc, SampleRate);
    FmReset();
  }
  if (options & OptPsg) PsgInit(pal ? kPsgClockPal : kPsgClockNtsc, SampleRate);
  SamplesPerFrame = SampleRate / (pal ? 50 : 60);
  LinesPerFrame = pal ? 312 : 262;
  SoundLineHook = SoundChooseLineHook(options);
}

int32_t CoreFrame() {
  // Without a cartridge there is nothing to run.
  if (Machine.RomSize == 0) return 1;
  if (SoundBuffer) {
    std::memset(SoundBuffer, 0, SamplesPerFrame * ((CoreOptions & OptStereo) ? 4 : 2));
  }
  if (SoundBuffer) SoundFrameRender();
  return 0;
}
