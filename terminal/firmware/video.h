// The video (INT 10h) and display (INT 09h) services.
#pragma once


namespace terminal {

class Video {
 public:
  virtual ~Video() = default;
  virtual void ClearScreen() = 0;
  virtual void ShowCursor(bool shown) = 0;
  virtual void SetActivePage(int page) = 0;
  // 1 small font (20 by 8), 0 large font (16 by 4).
  virtual void SelectFont(int font) = 0;
};

}  // namespace terminal
