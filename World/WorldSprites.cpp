/*
 * WorldSprites.cpp - the sprites a world holds: each entry keeps the
 * sprite, where it is drawn (Flags) and the bits collision queries match
 * (UserFlags).
 *
 * The world holds one reference on every sprite it lists, and one use of
 * each of the sprite's bitmaps in its registry, so that they are attached
 * to the driver with the world's textures.  Letting a sprite go gives both
 * back.
 */
#include "World/World.h"

#include "Support/ErrorLog.h"
#include "Support/Ram.h"
#include "World/Sprite.h"

#define ERRORLOG_SOURCE "World/World"

static int32_t FindSprite(const World *W, const Sprite *S)
{
    for (int32_t I = 0; I < W->NumSprites; I++)
        if (W->Sprites[I].Sprite == S)
            return I;
    return -1;
}

int World_AddSprite(World *W, Sprite *S, uint32_t Flags, uint32_t UserFlags)
{
    if (!W || !S || FindSprite(W, S) >= 0) {
        ERRORLOG_ADD(-1, "sprite missing or already in the world");
        return 0;
    }
    WorldSprite *Grown = (WorldSprite *)Ram_Reallocate(W->Sprites, (size_t)(W->NumSprites + 1) * sizeof(WorldSprite));
    if (!Grown) {
        ERRORLOG_ADD(-1, "sprite list");
        return 0;
    }
    W->Sprites = Grown;
    if (!Sprite_BindToWorld(S, W)) {
        ERRORLOG_ADD(-1, "sprite bitmaps");
        return 0;
    }
    Sprite_CreateRef(S);
    W->Sprites[W->NumSprites].Sprite = S;
    W->Sprites[W->NumSprites].Flags = Flags;
    W->Sprites[W->NumSprites].UserFlags = UserFlags;
    W->NumSprites++;
    return 1;
}

/* Entry I leaves the list (the last entry fills its place); its bitmap
   uses and its reference are given back. */
static void ReleaseEntry(World *W, int32_t I)
{
    Sprite *S = W->Sprites[I].Sprite;
    W->Sprites[I] = W->Sprites[W->NumSprites - 1];
    W->NumSprites--;
    Sprite_UnbindFromWorld(S, W);
    Sprite_Destroy(&S);
}

int World_RemoveSprite(World *W, Sprite *S)
{
    int32_t I = W && S ? FindSprite(W, S) : -1;
    if (I < 0) {
        ERRORLOG_ADD(-1, "sprite not in the world");
        return 0;
    }
    ReleaseEntry(W, I);
    return 1;
}

int World_SetSpriteFlags(World *W, Sprite *S, uint32_t Flags)
{
    int32_t I = W && S ? FindSprite(W, S) : -1;
    if (I < 0) {
        ERRORLOG_ADD(-1, "sprite not in the world");
        return 0;
    }
    W->Sprites[I].Flags = Flags;
    return 1;
}

void World_ReleaseSprites(World *W)
{
    if (!W)
        return;
    while (W->NumSprites > 0)
        ReleaseEntry(W, W->NumSprites - 1);
    Ram_Free(W->Sprites);
    W->Sprites = nullptr;
}
