| The region probe with a header naming Japan, America and Europe.
        .include "header.inc"
        .include "region_probe.inc"
