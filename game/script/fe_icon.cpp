// The 3-D menu icons of the scripts: icons of the object manager's pool made
// from model files, placed, turned, scaled and coloured, gliding on timed
// eased moves, shown and hidden, in world or screen space, and freed. A
// script names an icon through an icon variable, or through the icon's
// handle written as a number in a text variable.
#include <cstdio>

#include "flow/game.h"
#include "mod/engModel.h"
#include "mod/modModel.h"
#include "obj/icon.h"
#include "obj/objmanager.h"
#include "script/fe_world.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"

// Turns script lines into calls on pooled icons. A load handler builds a file name, adds the icon
// and leaves its serial in the variable of field 1; later handlers turn that name back into an
// Icon pointer and quietly do nothing when there is none. A variable thus holds a serial and not a
// pointer, with 0 for no icon. Some settings go to the icon and others straight to its model, and
// the handlers of the latter also check that the model exists. Freeing takes the icon out of the
// pool first and then empties the variable.
u32 fe_icon_handle(const Icon* icon) { return icon ? icon->serial : 0; }

Icon* fe_icon_from_handle(u32 handle) {
    if (!handle) return nullptr;
    // Walks only the used nodes, so the serial of an icon that has left that list gives null
    // instead of a stale pointer. The cast needs the pool's node to lie at the start of Icon.
    for (memNode* n = game.objManager.iconPool.getFirstUsed(); n; n = n->getNext())
        if (reinterpret_cast<Icon*>(n)->serial == handle) return reinterpret_cast<Icon*>(n);
    return nullptr;
}

namespace {

// Fields from .. from + count - 1 as numbers.
template <int N>
void numbers(const char* line, int from, float (&out)[N]) {
    char field[32];
    // N is deduced from the caller's array, so its size decides how many fields are read: float
    // v[5] with from = 2 takes fields 2 to 6.
    for (int i = 0; i < N; i++) {
        fe_get_field(line, from + i, field, sizeof field);
        out[i] = gFrontendManager->fe_get_number(field);
    }
}

// The icon of field 1; null when the variable holds none.
Icon* iconOf(const char* line) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    return gFrontendManager->fe_get_icon(name);
}

// The model file's resources are made with their textures in the engine's
// temporary texture block, where the icon's model finds them; the variable
// of field 1 then holds the new icon (none when the pool is full). What it
// held is overwritten: an icon in it stays in the pool.
void loadIcon(const char* line, const char* file) {
    // The earlier value is put back after the preload, not plain false, so a caller that had the
    // switch on already keeps it on.
    const bool saved = modModelResources::resCreatorUseTempTextures;
    modModelResources::resCreatorUseTempTextures = true;
    EngModel::preload(file);
    modModelResources::resCreatorUseTempTextures = saved;
    Icon* icon = game.objManager.addIcon(file);
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    dvar& v = gFrontendManager->variables[StaticString<32>(name)];
    // Clears what the variable held before the handle and type are set. With a full pool the
    // handle is 0 but the type is still an icon, so later commands on this name find nothing and
    // return.
    v = dvar();
    v.handle = fe_icon_handle(icon);
    v.type = kVarIcon;
}

// The order of the folders must follow the values of Game::language: 1 gives "french", 3 gives
// "german". A value past the table warns and falls back to English, so a path can still be built.
const char* languageFolder() {
    static const char* const kFolders[5] = {"english", "french", "italian", "german", "spanish"};
    if (Game::language < 5) return kFolders[Game::language];
    sysStatus::Warning("Unsupported icon language");
    return kFolders[0];
}

// Changes just the given bit and keeps the icon's other flags. The sense is that of the flag, so
// making an icon visible means clearing kHidden.
void setFlag(const char* line, u32 flag, bool on) {
    if (Icon* icon = iconOf(line)) icon->flags = on ? icon->flags | flag : icon->flags & ~flag;
}

}  // namespace

int fe_IconLoad(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    char field[32], file[32];
    fe_get_field(line, 2, field, sizeof field);
    std::snprintf(file, sizeof file, "%s", gFrontendManager->fe_get_data(field));
    loadIcon(line, file);
    return thread;
}

int fe_IconLoad2(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    char field[32], folder[32], file[128];
    fe_get_field(line, 2, field, sizeof field);
    // The folder is copied out before fe_get_data is called again for the file name. With folder
    // "menu", language 1 and file "start" the path becomes menu\french\start.
    std::snprintf(folder, sizeof folder, "%s", gFrontendManager->fe_get_data(field));
    fe_get_field(line, 3, field, sizeof field);
    std::snprintf(file, sizeof file, "%s\\%s\\%s", folder, languageFolder(), gFrontendManager->fe_get_data(field));
    loadIcon(line, file);
    return thread;
}

int fe_IconFree(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    Icon* icon = iconOf(line);
    if (!icon) return thread;
    game.objManager.removeIcon(icon);
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    dvar& v = vars[StaticString<32>(name)];
    // The variable is emptied but not removed, so ifdef still finds it; Delete is what takes the
    // name away.
    v = dvar();
    v.type = kVarIcon;
    return thread;
}

int fe_IconVisible(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    setFlag(line, Icon::kHidden, false);
    return thread;
}
int fe_IconInvisible(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    setFlag(line, Icon::kHidden, true);
    return thread;
}
int fe_IconWorldSpace(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    setFlag(line, Icon::kScreenSpace, false);
    return thread;
}
int fe_IconScreenSpace(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    setFlag(line, Icon::kScreenSpace, true);
    return thread;
}

int fe_IconPriorityClass(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    Icon* icon = iconOf(line);
    if (!icon || !icon->model) return thread;
    float v[1];
    numbers(line, 2, v);
    // The class is cut to a byte, so a script value has to lie in 0 to 255 to arrive unchanged.
    icon->model->SetPriorityClass(static_cast<u8>(fe_to_int(v[0])));
    return thread;
}

int fe_IconSetPos(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    Icon* icon = iconOf(line);
    if (!icon) return thread;
    float v[3];
    numbers(line, 2, v);
    icon->setPosition(v[0], v[1], v[2]);
    // Ends a glide that is still running, which would otherwise carry the icon away from the place
    // just set. A running turn has its own state and goes on.
    icon->posMove.active = 0;
    return thread;
}

int fe_IconSetAngle(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    Icon* icon = iconOf(line);
    if (!icon) return thread;
    float v[3];
    numbers(line, 2, v);
    icon->setRotation(v[0], v[1], v[2]);
    icon->angMove.active = 0;
    return thread;
}

int fe_IconScale(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    Icon* icon = iconOf(line);
    if (!icon) return thread;
    float v[3];
    numbers(line, 2, v);
    icon->scale(v[0], v[1], v[2]);
    return thread;
}

int fe_IconSetAlpha(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    Icon* icon = iconOf(line);
    if (!icon || !icon->model) return thread;
    float v[1];
    numbers(line, 2, v);
    // Scripts give opacity as a fraction, with 1.0 stored as 128 and 0.5 as 64. The byte cast
    // wraps, so 2.0 would end up as 0.
    icon->model->setAlpha(static_cast<u8>(fe_to_int(v[0] * 128.0f)));
    return thread;
}

int fe_IconSetZMinMax(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    Icon* icon = iconOf(line);
    if (!icon) return thread;
    float v[2];
    numbers(line, 2, v);
    icon->zMin = v[0];
    icon->zMax = v[1];
    return thread;
}

int fe_IconMoveToPos(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    Icon* icon = iconOf(line);
    if (!icon) return thread;
    float v[5];
    numbers(line, 2, v);
    // Fields 2 to 4 are the target and fields 5 and 6 are handed to the move as they stand. The
    // handler only starts the glide and returns, so the script runs on while the icon moves.
    icon->movetopos(Point3d(v[0], v[1], v[2]), v[3], v[4]);
    return thread;
}

int fe_IconMoveToAng(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    Icon* icon = iconOf(line);
    if (!icon) return thread;
    float v[5];
    numbers(line, 2, v);
    icon->movetoang(xyzAngle(v[0], v[1], v[2]), v[3], v[4]);
    return thread;
}

int fe_IconFadeTo(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    Icon* icon = iconOf(line);
    if (!icon) return thread;
    float v[3];
    numbers(line, 2, v);
    // The target alpha is passed on unscaled, unlike in IconSetAlpha, which multiplies by 128
    // itself.
    icon->movetoalpha(v[0], v[1], v[2]);
    return thread;
}

int fe_IconPrint(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    Icon* icon = iconOf(line);
    if (!icon || !icon->model) return thread;
    // The output has the form of script lines, with _name where the icon's variable belongs, so a
    // placement can be copied back into a script.
    const xyzAngle a = icon->model->getRotation();
    const Point4d* p = icon->model->getPosition();
    Printf("IconSetAngle _name,%f,%f,%f\r\n", static_cast<double>(a.x), static_cast<double>(a.y),
           static_cast<double>(a.z));
    Printf("IconSetPos _name,%f,%f,%f\r\n", static_cast<double>(p->x), static_cast<double>(p->y),
           static_cast<double>(p->z));
    return thread;
}
