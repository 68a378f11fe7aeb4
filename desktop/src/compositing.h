#pragma once

namespace halvo {

// How the window's frames are composited: on a GPU, or in software when the machine has none.
enum class Compositing { Gpu, Software };

}  // namespace halvo
