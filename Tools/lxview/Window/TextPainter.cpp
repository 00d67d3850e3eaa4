/*
 * Draws lines of text over a translucent box through an SDL renderer, rendering each distinct line
 * once and keeping its texture for later frames. Open must succeed first, because it loads the
 * font and sets the line height that the sizes depend on. The caller fits its text with Wrap and
 * the size methods, draws it with DrawLines and ends each frame with EndFrame, which drops
 * textures the frame did not use. Textures are found by their text alone, which works because the
 * font, its size and the colour stay the same.
 */
#include "Window/TextPainter.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace LxView
{

namespace
{

constexpr SDL_Color kTextColour = {255, 255, 255, 255};
// The box behind the text: black at about 60 % cover.
constexpr Uint8 kBoxAlpha = 150;
// Pixels between the text and each edge of its box, hence taken twice in every size below.
constexpr int kMargin = 4;

} // namespace

TextPainter::TextPainter(SDL_Renderer* aRenderer) : mRenderer(aRenderer)
{
}

// The renderer must still exist here, because SDL destroys a renderer's textures along with it.
// The font is closed before SDL_ttf shuts down.
TextPainter::~TextPainter()
{
    for (auto& lEntry : mLines)
    {
        SDL_DestroyTexture(lEntry.second.mTexture);
    }
    if (mFont != nullptr)
    {
        TTF_CloseFont(mFont);
    }
    if (mStarted)
    {
        TTF_Quit();
    }
}

bool TextPainter::Open(int aPointSize, std::string& aError)
{
    std::error_code lError;
    // With the error code this call does not throw; a path that cannot be examined is reported as
    // missing too.
    if (!std::filesystem::is_regular_file(kFontPath, lError))
    {
        aError = std::string("the window's font ") + kFontPath + " is missing (install the package fonts-dejavu-core)";
        return false;
    }
    if (TTF_Init() != 0)
    {
        aError = std::string("cannot start SDL_ttf (") + TTF_GetError() + ")";
        return false;
    }
    // Set before the font is loaded, so the destructor balances TTF_Init even if loading fails.
    mStarted = true;
    mFont = TTF_OpenFont(kFontPath, aPointSize);
    if (mFont == nullptr)
    {
        aError = std::string("cannot load the font ") + kFontPath + " (" + TTF_GetError() + ")";
        return false;
    }
    mLineHeight = TTF_FontLineSkip(mFont);
    return true;
}

// Returns the line's texture, rendered on first use, or null if that fails. Failures are not
// stored, so the next call tries again.
TextPainter::Line* TextPainter::Find(const std::string& aText)
{
    auto lFound = mLines.find(aText);
    if (lFound == mLines.end())
    {
        SDL_Surface* lSurface = TTF_RenderUTF8_Blended(mFont, aText.c_str(), kTextColour);
        if (lSurface == nullptr)
        {
            return nullptr;
        }
        Line lLine;
        lLine.mTexture = SDL_CreateTextureFromSurface(mRenderer, lSurface);
        lLine.mWidth = lSurface->w;
        lLine.mHeight = lSurface->h;
        // The texture has its own copy of the pixels. Freeing the surface before the test below
        // covers both outcomes.
        SDL_FreeSurface(lSurface);
        if (lLine.mTexture == nullptr)
        {
            return nullptr;
        }
        lFound = mLines.emplace(aText, lLine).first;
    }
    // Keeps the texture through the next EndFrame.
    lFound->second.mUsed = true;
    return &lFound->second;
}

int TextPainter::Measure(const std::string& aText)
{
    int lWidth = 0;
    int lHeight = 0;
    if (aText.empty() || TTF_SizeUTF8(mFont, aText.c_str(), &lWidth, &lHeight) != 0)
    {
        return 0;
    }
    return lWidth;
}

std::vector<std::string> TextPainter::Wrap(const std::vector<std::string>& aLines, int aMaxWidth)
{
    // The font is monospaced: a line holds as many characters as the width
    // holds advances of one.
    const int lAdvance = Measure("0");
    // At width 208 and an advance of 10, (208 - 8) / 10 gives 20 characters. The minimum of 1
    // makes sure each round can cut something off; at 0 the loop might never end. If the font
    // gives no advance, lines are not wrapped.
    const size_t lMaxChars = lAdvance > 0 ? size_t(std::max(1, (aMaxWidth - 2 * kMargin) / lAdvance)) : SIZE_MAX;
    std::vector<std::string> lWrapped;
    for (const std::string& lLine : aLines)
    {
        std::string_view lRest = lLine;
        while (true)
        {
            // The byte after the first lMaxChars characters (UTF-8
            // continuation bytes belong to the character before them).
            size_t lEnd = 0;
            for (size_t lChars = 0; lEnd < lRest.size() && lChars < lMaxChars; ++lChars)
            {
                ++lEnd;
                while (lEnd < lRest.size() && (static_cast<unsigned char>(lRest[lEnd]) & 0xC0) == 0x80)
                {
                    ++lEnd;
                }
            }
            // What is left fits. An empty input line also ends here and stays as one empty line.
            if (lEnd >= lRest.size())
            {
                lWrapped.emplace_back(lRest);
                break;
            }
            // At the last space that fits (the one just past the width too),
            // or within the word.
            const size_t lSpace = lRest.rfind(' ', lEnd);
            // With a limit of 9, "Hello big world" becomes "Hello big" and "world", since the
            // space just past the width counts; with 8 it becomes "Hello", "big" and "world". A
            // space at the very start is not used, as it would give an empty piece.
            const size_t lBreak = lSpace != std::string_view::npos && lSpace > 0 ? lSpace : lEnd;
            lWrapped.emplace_back(lRest.substr(0, lBreak));
            lRest.remove_prefix(lBreak);
            // Spaces at the break are dropped so that the next piece starts with text; if only
            // spaces were left, no further line is added.
            while (!lRest.empty() && lRest.front() == ' ')
            {
                lRest.remove_prefix(1);
            }
            if (lRest.empty())
            {
                break;
            }
        }
    }
    return lWrapped;
}

int TextPainter::BoxHeight(size_t aLines) const
{
    // With a line height of 20, three lines need 3 * 20 + 8 = 68.
    return aLines == 0 ? 0 : static_cast<int>(aLines) * mLineHeight + 2 * kMargin;
}

int TextPainter::BoxWidth(const std::vector<std::string>& aLines)
{
    if (aLines.empty())
    {
        return 0;
    }
    int lWidth = 0;
    for (const std::string& lText : aLines)
    {
        lWidth = std::max(lWidth, Measure(lText));
    }
    return lWidth + 2 * kMargin;
}

size_t TextPainter::LinesFitting(int aHeight) const
{
    // The inverse of BoxHeight, rounded down: at a line height of 20, a height of 68 holds 3 lines
    // and 67 only 2.
    return mLineHeight > 0 && aHeight > 2 * kMargin ? static_cast<size_t>((aHeight - 2 * kMargin) / mLineHeight) : 0;
}

// Returns the height of the box, so a caller can place something below it, or 0 if nothing was
// drawn.
int TextPainter::DrawLines(const std::vector<std::string>& aLines, int aX, int aY)
{
    if (aLines.empty() || mFont == nullptr)
    {
        return 0;
    }
    const SDL_Rect lBox = {aX, aY, BoxWidth(aLines), BoxHeight(aLines.size())};
    // Without blending the alpha would be ignored and the box would cover the picture in solid
    // black. The blend mode and colour stay set on the renderer afterwards.
    SDL_SetRenderDrawBlendMode(mRenderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(mRenderer, 0, 0, 0, kBoxAlpha);
    SDL_RenderFillRect(mRenderer, &lBox);

    int lY = aY + kMargin;
    for (const std::string& lText : aLines)
    {
        // An empty line has no glyphs to render but keeps its place.
        Line* lLine = lText.empty() ? nullptr : Find(lText);
        // A line that could not be rendered is left blank in the same way, and the lines below it
        // do not move.
        if (lLine != nullptr)
        {
            const SDL_Rect lTarget = {aX + kMargin, lY, lLine->mWidth, lLine->mHeight};
            SDL_RenderCopy(mRenderer, lLine->mTexture, nullptr, &lTarget);
        }
        lY += mLineHeight;
    }
    return lBox.h;
}

// Call once after all of a frame's DrawLines calls; called between them, it could drop lines that
// are still in use. Texts that keep changing, such as counters, therefore do not pile up as
// textures.
void TextPainter::EndFrame()
{
    for (auto lEntry = mLines.begin(); lEntry != mLines.end();)
    {
        if (!lEntry->second.mUsed)
        {
            SDL_DestroyTexture(lEntry->second.mTexture);
            // erase returns the next entry, so only the other branch advances.
            lEntry = mLines.erase(lEntry);
        }
        else
        {
            // Cleared for the next frame, which must draw the line again to keep it.
            lEntry->second.mUsed = false;
            ++lEntry;
        }
    }
}

} // namespace LxView
