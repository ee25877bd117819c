# Cartridges assembled from source with the m68k cross binutils (68000 only), and Z80 programs
# with z80asm: the demo and the test cartridges. Sources include tools/carts/header.inc for
# the vector table and cartridge header and are linked with tools/carts/cart.ld.
find_program(M68K_AS m68k-linux-gnu-as REQUIRED)
find_program(M68K_LD m68k-linux-gnu-ld REQUIRED)
find_program(M68K_OBJCOPY m68k-linux-gnu-objcopy REQUIRED)
find_program(Z80ASM z80asm REQUIRED)

# morvex_assemble_cart(NAME SOURCE OUTDIR [DEPENDS files...]): the image, and beside it the
# ELF with its symbols and line table (-g) for a debugger.
function(morvex_assemble_cart name src outdir)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  set(obj ${outdir}/${name}.o)
  set(elf ${outdir}/${name}.elf)
  set(bin ${outdir}/${name}.bin)
  get_filename_component(srcdir ${src} DIRECTORY)
  add_custom_command(OUTPUT ${bin}
    COMMAND ${M68K_AS} -m68000 -g --register-prefix-optional -I ${CMAKE_SOURCE_DIR}/tools/carts
            -I ${srcdir} -I ${outdir} -o ${obj} ${src}
    COMMAND ${M68K_LD} -T ${CMAKE_SOURCE_DIR}/tools/carts/cart.ld -o ${elf} ${obj}
    COMMAND ${M68K_OBJCOPY} -O binary ${elf} ${bin}
    DEPENDS ${src} ${CMAKE_SOURCE_DIR}/tools/carts/cart.ld ${CMAKE_SOURCE_DIR}/tools/carts/header.inc ${ARG_DEPENDS}
    COMMENT "Assembling cartridge ${name}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY MORVEX_CART_BINS ${bin})
endfunction()

# morvex_assemble_z80(NAME SOURCE OUTDIR): a Z80 program for a cartridge to .incbin.
function(morvex_assemble_z80 name src outdir)
  add_custom_command(OUTPUT ${outdir}/${name}.z80bin
    COMMAND ${Z80ASM} -o ${outdir}/${name}.z80bin ${src}
    DEPENDS ${src}
    COMMENT "Assembling Z80 program ${name}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY MORVEX_CART_BINS ${outdir}/${name}.z80bin)
endfunction()
