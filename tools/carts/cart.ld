/* Cartridge layout: code and data in ROM from address 0, variables in work RAM. */
MEMORY {
  ROM (rx) : ORIGIN = 0x000000, LENGTH = 0x400000
  RAM (rw) : ORIGIN = 0xFF0000, LENGTH = 0x10000
}
SECTIONS {
  .text : { *(.text) *(.text.*) *(.rodata) *(.rodata.*) } > ROM
  .data : { _data_start = .; *(.data) *(.data.*) _data_end = .; } > RAM AT > ROM
  _data_load = LOADADDR(.data);
  .bss (NOLOAD) : { _bss_start = .; *(.bss) *(.bss.*) *(COMMON) _bss_end = .; } > RAM
}
