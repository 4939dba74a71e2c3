// The exception every layer throws when an image block or a work buffer
// cannot be allocated. It lives at the bottom so the primitives' block holders
// can throw it as the image library does.
#pragma once

class NO_MEMORY_ERROR {};
