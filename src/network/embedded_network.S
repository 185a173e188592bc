// The default network, linked into the executable so that it needs no file
// at run time. The build passes the data directory to the assembler. The
// object file formats differ in how they name a read-only section and
// describe a symbol (COFF on Windows, ELF elsewhere), so each gets its own
// directives.
#if defined(_WIN32)
        .section .rdata,"dr"
#else
        .section .rodata
#endif

        .balign 64
        .globl  brenvikEmbeddedNetwork
#if defined(__ELF__)
        .type   brenvikEmbeddedNetwork, %object
#endif
brenvikEmbeddedNetwork:
        .incbin "di-62za826r1o6d.nnue"
brenvikEmbeddedNetworkEnd:
#if defined(__ELF__)
        .size   brenvikEmbeddedNetwork, brenvikEmbeddedNetworkEnd - brenvikEmbeddedNetwork
#endif

        .balign 8
        .globl  brenvikEmbeddedNetworkSize
#if defined(__ELF__)
        .type   brenvikEmbeddedNetworkSize, %object
#endif
brenvikEmbeddedNetworkSize:
        .quad   brenvikEmbeddedNetworkEnd - brenvikEmbeddedNetwork
#if defined(__ELF__)
        .size   brenvikEmbeddedNetworkSize, 8
        .section .note.GNU-stack,"",%progbits
#endif
