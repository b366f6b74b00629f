/*
 * Connects the browser model to one Win32 window. Win32BrowserServices fills a BrowserServices
 * table with free functions whose opaque user pointer is that window's handle, so thumbnail
 * results are posted to the window as messages. HandleBrowserMessage later takes those messages,
 * and the folder-change notices set up by WatchBrowserFolder, and hands them back to the
 * BrowserModel. ScreenThumbBox works out the thumbnail box from the OS version and the screen's
 * density.
 */
#include "app/browser_win.h"

#include "display/display_win.h"
#include "shell/pictureload.h"
#include "shell/system.h"

namespace {

// The callbacks that need a window recover it here from services.thumbs.user, which
// Win32BrowserServices set to the handle.
HWND WindowOf(void* user) { return static_cast<HWND>(user); }

void PostToWindow(void* user, uint32_t message, uintptr_t run, intptr_t index) {
    PostMessageW(WindowOf(user), message, WPARAM(run), LPARAM(index));
}

// Removes, without handling them, all queued messages of this window whose ids lie in the
// inclusive range kThumbReadyMessage..kThumbsDoneMessage, so results already posted by a run no
// longer reach the model.
void DrainWorkerMessages(void* user) {
    const HWND window = WindowOf(user);
    MSG m;
    while (PeekMessageW(&m, window, kThumbReadyMessage, kThumbsDoneMessage, PM_REMOVE)) {
    }
}

// The user pointer is not needed here; the stop flag travels as a uintptr_t context to
// ThumbLoadStopped, which lets the loader give up part way.
int LoadThumbnail(void* user, const wchar_t* path, Bitmap* bitmap, ImageInfo* info, int32_t boxWidth,
                  int32_t boxHeight, int highQuality, const std::atomic<bool>* stop) {
    return LoadPictureThumbnail(path, bitmap, info, boxWidth, boxHeight, 0, 1, highQuality, 1,
                                ViewerExifOrientation(), ThumbLoadStopped,
                                reinterpret_cast<uintptr_t>(stop));
}

// The handle returned as void* is later freed by DeleteThumbnailBitmap with DeleteObject.
void* MakeThumbnailBitmap(void* user, const Bitmap* bitmap) {
    return MakeScreenBitmap(WindowOf(user), bitmap, bitmap->width, bitmap->height, nullptr);
}

void DeleteThumbnailBitmap(void*, void* bitmap) { DeleteObject(static_cast<HBITMAP>(bitmap)); }

}  // namespace

const ExifOrientationAccess* ViewerExifOrientation() { return MetadataExifOrientation(); }

BrowserServices Win32BrowserServices(HWND window) {
    BrowserServices services;
    services.list = SystemListFolder;
    services.lookupFile = SystemLookupFile;
    services.deleteScreenBitmap = DeleteThumbnailBitmap;
    services.thumbs.post = PostToWindow;
    services.thumbs.drain = DrainWorkerMessages;
    services.thumbs.load = LoadThumbnail;
    services.thumbs.makeScreenBitmap = MakeThumbnailBitmap;
    services.thumbs.toLocalTime = FileTimeToLocalTime;
    services.thumbs.user = window;
    return services;
}

// Only the major version and the two DPI values are needed, so the screen DC is released before
// ThumbBoxFor does the arithmetic.
void ScreenThumbBox(int32_t thumbSize, int32_t* width, int32_t* height) {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExW(&version);
#pragma GCC diagnostic pop
    const HDC screen = GetDC(nullptr);
    const int dpiX = GetDeviceCaps(screen, LOGPIXELSX), dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    ThumbBoxFor(thumbSize, version.dwMajorVersion, dpiX, dpiY, width, height);
}

// The window's earlier watches are dropped first, so an empty folder simply ends watching; changes
// arrive as kFileChangeMessage carrying only creations and deletions.
void WatchBrowserFolder(HWND window, const std::wstring& folder, bool subfolders) {
    UnwatchFolders(window);
    if (folder.empty()) return;
    WatchFolder(FolderWatchSpec{window, kFileChangeMessage, folder.c_str(), subfolders, kFileCreated | kFileDeleted});
}

// Returns true for the three messages it consumes and false for the rest, so the caller can pass
// those on.
bool HandleBrowserMessage(BrowserModel* model, UINT message, WPARAM first, LPARAM second) {
    switch (message) {
    case kThumbReadyMessage:
        model->OnThumbReady(uintptr_t(first), intptr_t(second));
        return true;
    case kThumbsDoneMessage:
        model->OnThumbnailsDone(uintptr_t(first));
        return true;
    case kFileChangeMessage: {
        // wParam carries a record that is freed here after dispatch; a null record still counts as
        // handled.
        auto* record = reinterpret_cast<FileChangeRecord*>(first);
        if (!record) return true;
        // Created folders are not added, only files; a deletion is passed on whether the item is a
        // file or a folder.
        if (record->event == kFileCreated && !record->folder) model->OnFileCreated(record->item);
        if (record->event == kFileDeleted) model->OnFileDeleted(record->item);
        FreeFileChange(record);
        return true;
    }
    default:
        return false;
    }
}
