// The layout rule, step by step.
#include "FormLayout.h"

#include <cstdint>

namespace app {
namespace {

// Keeps the designed place of each control and recomputes places for a new outer window size. The
// table is turned once into a map by control name; layOutMainWindow then changes a caller's map in
// place, leaving alone what the rule does not name. Its steps run in order, since later ones read
// edges that earlier ones set. An outer size of 591 x 416 gives nearly the designed places back.
struct Designed {
    const char* name;
    int left, top, width, height;
};

// The window as designed, in 96-dpi pixels of the client area (below the menu bar).
const Designed kDesigned[] = {
    {"ListLabel", 8, 64, 61, 13},
    {"QuickLookLabel", 8, 44, 51, 13},
    {"DescriptionLabel", 8, 180, 56, 13},
    {"KeysLabel", 8, 204, 52, 13},
    {"InformationLabel", 8, 224, 55, 13},
    {"SaveButton", 500, 176, 77, 25},
    {"CancelButton", 500, 208, 77, 25},
    {"DescriptionList", 72, 68, 417, 85},
    {"SearchButton", 500, 43, 77, 25},
    {"QuickFindBox", 72, 44, 417, 20},
    {"ExitButton", 500, 75, 77, 25},
    {"DescriptionBox", 72, 176, 417, 20},
    {"Key1Box", 72, 200, 80, 20},
    {"Key2Box", 156, 200, 80, 20},
    {"Key3Box", 240, 200, 80, 20},
    {"Key4Box", 324, 200, 80, 20},
    {"TextMemo", 72, 224, 305, 137},
    {"Key5Box", 408, 200, 81, 20},
    {"NextButton", 500, 271, 77, 25},
    {"PrevButton", 500, 303, 77, 25},
    {"NewButton", 500, 176, 77, 25},
    {"DeleteButton", 500, 208, 77, 25},
    {"UpdateButton", 500, 239, 77, 25},
    {"LinePanel", 8, 164, 481, 1},
    {"ButtonBarPanel", 0, 0, 583, 33},
    {"PlaySoundButton", 464, 336, 25, 25},
    {"ShowPictureButton", 404, 336, 25, 25},
    {"EditPictureButton", 380, 336, 25, 25},
    {"EditSoundButton", 440, 336, 25, 25},
    {"DBImage", 380, 224, 109, 109},
};

}  // namespace

const Places& designedPlaces() {
    // Built on the first call and kept, so the returned reference stays valid for callers.
    static const Places places = [] {
        Places p;
        for (const Designed& d : kDesigned)
            p[QString::fromLatin1(d.name)] = QRect(d.left, d.top, d.width, d.height);
        return p;
    }();
    return places;
}

// Both operands are narrowed to 16 bits before dividing, so b must not be zero after that. 417 / 5
// gives 83 and -7 / 5 gives -1.
int divide16(int a, int b) {
    auto x = static_cast<std::int16_t>(a);
    auto y = static_cast<std::int16_t>(b);
    return static_cast<std::int16_t>(x / y);  // C++ division truncates toward zero
}

void layOutMainWindow(int W, int H, Places& p) {
    // A name missing from the map is added with an empty rectangle. References into a std::map
    // survive such insertions, so those held below stay good.
    auto at = [&](const char* name) -> QRect& { return p[QString::fromLatin1(name)]; };
    for (const char* b : {"SearchButton", "ExitButton", "NewButton", "DeleteButton", "UpdateButton",
                          "NextButton", "PrevButton", "SaveButton", "CancelButton"})
        at(b).moveLeft(W - at(b).width() - 14);
    for (const char* b : {"QuickFindBox", "DescriptionList", "DescriptionBox"})
        at(b).setWidth(W - 174);
    // At W = 591 the description box is 417 wide, so k = 83 - 2 = 81 and the key boxes start at
    // 72, 156, 240, 324 and 408.
    const int k = divide16(at("DescriptionBox").width(), 5) - 2;
    const char* keys[] = {"Key1Box", "Key2Box", "Key3Box", "Key4Box", "Key5Box"};
    for (const char* b : keys) at(b).setWidth(k);
    for (int i = 1; i < 5; ++i)
        at(keys[i]).moveLeft(at(keys[i - 1]).left() + at(keys[i - 1]).width() + 3);
    QRect& desc = at("DescriptionBox");
    // The last key box takes up the remainder of the division, so its right edge meets that of the
    // description box: at W = 500 it is 62 wide and the others 63.
    at("Key5Box").setWidth(desc.left() + desc.width() - at("Key5Box").left());
    QRect& img = at("DBImage");
    img.moveLeft(W - 102 - img.width());
    QRect& memo = at("TextMemo");
    memo.setHeight(H - memo.top() - 55);
    memo.setWidth(img.left() - 3 - memo.left());
    QRect& play = at("PlaySoundButton");
    QRect& editSound = at("EditSoundButton");
    // The picture must be placed by now: these buttons hang from its corners, 3 pixels below it.
    // Left plus width is used because QRect::right() is one less.
    play.moveLeft(img.left() + img.width() - play.width());
    editSound.moveLeft(play.left() - editSound.width());
    play.moveTop(img.top() + img.height() + 3);
    editSound.moveTop(img.top() + img.height() + 3);
    QRect& editPic = at("EditPictureButton");
    QRect& showPic = at("ShowPictureButton");
    editPic.moveLeft(img.left());
    showPic.moveLeft(editPic.left() + editPic.width());
    editPic.moveTop(img.top() + img.height() + 3);
    showPic.moveTop(img.top() + img.height() + 3);
    at("LinePanel").setWidth(W - 110);
}

}  // namespace app
