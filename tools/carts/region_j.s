| The region probe with a header naming Japan.
        .set    CART_JAPAN, 1
        .include "header.inc"
        .include "region_probe.inc"
