// How a surface's picture lies in its buffers: how many pixels they have, and how the
// compositor brings them to the surface's size. Plain arithmetic, so that it is tested
// without a display.
#pragma once

namespace dizirar8 {

struct BufferLayout {
    // The buffers' size in pixels.
    int width = 0, height = 0;
    // Pixels to each of the surface's units along either axis (wl_surface.set_buffer_scale).
    int buffer_scale = 1;
    // The buffer is stretched to the surface's size by a viewport instead.
    bool viewport = false;

    bool operator==(const BufferLayout&) const = default;
};

// A fractional scale as compositors tell it: this many 120ths.
inline constexpr int kFractionDenominator = 120;

// The layout for a surface of `width` x `height` in its own units, on an output of
// integer `scale` that the compositor may have told a `fraction` of (in 120ths; 0 when
// it told none). Where the compositor can stretch buffers (`viewporter`), a surface that
// shows one colour only needs a few pixels of it (one for a power-of-two size, never
// more than the output's pixels over the largest power of two in them), and a
// fractional scale a buffer at the output's true size; elsewhere the buffer has the
// output's integer scale.
BufferLayout buffer_layout(int width, int height, int scale, int fraction, bool one_colour, bool viewporter);

}  // namespace dizirar8
