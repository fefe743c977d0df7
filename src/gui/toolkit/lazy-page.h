#pragma once

#include <functional>

#include <QWidget>

// A page of a stack that is made the first time it is needed: when the stack shows it, or when
// its owner asks for it. A window with many pages builds only the one it shows; the maker makes
// the page inside the holder and connects it, so its connections exist as soon as it does.
class LazyPage : public QWidget {
 public:
  using Maker = std::function<QWidget*(QWidget* holder)>;

  explicit LazyPage(Maker make, QWidget* parent = nullptr);

  // The page, made on the first call; null while its maker runs.
  QWidget* Page();
  template <class T>
  T* Page() {
    return static_cast<T*>(Page());
  }
  bool IsMade() const { return page_ != nullptr; }

  // The page of `widget` when it holds one, else `widget` itself.
  static QWidget* PageOf(QWidget* widget);

 protected:
  void showEvent(QShowEvent* event) override;
  void childEvent(QChildEvent* event) override;

 private:
  Maker make_;
  QWidget* page_ = nullptr;
};
