| The region probe with a header naming Europe.
        .set    CART_EUROPE, 1
        .include "header.inc"
        .include "region_probe.inc"
