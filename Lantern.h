/*
 * Lantern.h - the Lantern engine: every public module header.
 */
#ifndef LANTERN_H
#define LANTERN_H

#include "Support/ErrorLog.h"
#include "Support/Ram.h"
#include "Support/Pool.h"
#include "Support/Vec3.h"
#include "Support/Transform.h"
#include "Support/Quat.h"
#include "Support/Box3.h"
#include "Support/Plane.h"
#include "Support/Rect.h"

#include "DriverInterface/DriverInterface.h"
#include "Platform/Window.h"

#include "Engine/System.h"
#include "Engine/engine.h"
#include "Engine/BitmapList.h"
#include "Engine/Frame.h"
#include "Engine/DebugText.h"
#include "Engine/Worlds.h"
#include "Support/HashTable.h"

#include "World/Camera.h"
#include "World/Frustum.h"
#include "World/PolyClip.h"
#include "World/World.h"
#include "World/WBitmap.h"
#include "World/Fog.h"
#include "World/Surface.h"
#include "World/Light.h"
#include "World/Render.h"
#include "World/UserPoly.h"
#include "World/Sprite.h"
#include "Entities/Entities.h"
#include "VFile/VFile.h"
#include "VFile/DiskSystem.h"
#include "VFile/MemorySystem.h"
#include "VFile/PackedSystem.h"

#include "Bitmap/PixelFormat.h"
#include "Bitmap/Bitmap.h"
#include "Bitmap/Palette.h"

#include "Actor/TKArray.h"
#include "Actor/TKEvents.h"
#include "Actor/StrBlock.h"
#include "Actor/QKFrame.h"
#include "Actor/VKFrame.h"
#include "Actor/Path.h"
#include "Actor/Motion.h"
#include "Actor/Body.h"
#include "Actor/XFArray.h"
#include "Actor/Pose.h"
#include "Actor/Actor.h"

#endif
