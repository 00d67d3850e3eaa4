#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

namespace LxView
{

// Draws lines of text with SDL_ttf and the DejaVu font. Each distinct line is
// rendered into a texture once and kept while it is drawn in every frame, so
// a text that does not change costs one copy per frame. Main thread.
class TextPainter
{
public:
    // Where Debian's fonts-dejavu-core installs the font.
    static constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

    explicit TextPainter(SDL_Renderer* aRenderer);
    ~TextPainter();
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    // Starts SDL_ttf and loads the font at aPointSize. False with a one-line
    // aError (naming the font's path and the package when it is missing).
    bool Open(int aPointSize, std::string& aError);

    // Height of one line in pixels.
    int GetLineHeight() const { return mLineHeight; }
    // Width aText takes in pixels.
    int Measure(const std::string& aText);
    // aLines broken where they are wider than aMaxWidth pixels: at the last
    // space that fits, or within a word longer than the width.
    std::vector<std::string> Wrap(const std::vector<std::string>& aLines, int aMaxWidth);
    // The height DrawLines takes for aLines, and the width for aLines.
    int BoxHeight(size_t aLines) const;
    int BoxWidth(const std::vector<std::string>& aLines);
    // How many lines a box of aHeight pixels holds.
    size_t LinesFitting(int aHeight) const;
    // Draws aLines from (aX, aY) downwards on a darkened box that keeps them
    // readable over any picture; returns the height used.
    int DrawLines(const std::vector<std::string>& aLines, int aX, int aY);
    // Forgets the textures of lines not drawn since the last call; once per frame.
    void EndFrame();

private:
    struct Line
    {
        SDL_Texture* mTexture = nullptr;
        int mWidth = 0;
        int mHeight = 0;
        bool mUsed = false;
    };
    Line* Find(const std::string& aText);

    SDL_Renderer* mRenderer;
    bool mStarted = false;
    TTF_Font* mFont = nullptr;
    int mLineHeight = 0;
    std::unordered_map<std::string, Line> mLines;
};

} // namespace LxView
