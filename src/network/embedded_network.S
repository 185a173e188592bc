// The default network, linked into the executable so that it needs no file
// at run time. The build passes the data directory to the assembler.
        .section .rodata
        .balign 64
        .globl  brenvikEmbeddedNetwork
        .type   brenvikEmbeddedNetwork, @object
brenvikEmbeddedNetwork:
        .incbin "di-62za826r1o6d.nnue"
brenvikEmbeddedNetworkEnd:
        .size   brenvikEmbeddedNetwork, brenvikEmbeddedNetworkEnd - brenvikEmbeddedNetwork

        .balign 8
        .globl  brenvikEmbeddedNetworkSize
        .type   brenvikEmbeddedNetworkSize, @object
brenvikEmbeddedNetworkSize:
        .quad   brenvikEmbeddedNetworkEnd - brenvikEmbeddedNetwork
        .size   brenvikEmbeddedNetworkSize, 8

        .section .note.GNU-stack,"",@progbits
