// ScopedRestore.h: a process-wide hook, pointer or setting changed for one
// test and put back when the test's scope ends, also when an assertion
// leaves the test early.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace TestSupport
{
  class CScopedRestore
  {
  public:
    // A variable (a global, a member of a process-wide object): remembers its
    // value and sets the test's one.
    template <class T, class U, typename std::enable_if<!std::is_function<T>::value, int>::type = 0>
    CScopedRestore(T &variable, U value)
    {
      T previous = variable;
      variable = value;
      m_restore = [&variable, previous] { variable = previous; };
    }

    // A variable the test changes as it goes: remembered now, put back at the end.
    template <class T, typename std::enable_if<!std::is_function<T>::value &&
                                                   !std::is_convertible<T &, std::function<void()>>::value,
                                               int>::type = 0>
    explicit CScopedRestore(T &variable)
    {
      T previous = variable;
      m_restore = [&variable, previous] { variable = previous; };
    }

    // A hook set through a setter that returns the one it replaces.
    template <class T>
    CScopedRestore(T (*setter)(T), typename std::common_type<T>::type value)
    {
      T previous = setter(value);
      m_restore = [setter, previous] { setter(previous); };
    }

    // A hook set through a setter without a getter: the test's value now,
    // the given one (the hook's default) at the end.
    template <class R, class T>
    CScopedRestore(R (*setter)(T), typename std::common_type<T>::type value,
                   typename std::common_type<T>::type restored)
    {
      setter(value);
      m_restore = [setter, restored] { setter(restored); };
    }

    // Anything else: the test has changed it already and says how to put it back.
    explicit CScopedRestore(std::function<void()> restore) : m_restore(std::move(restore)) {}

    ~CScopedRestore()
    {
      if (m_restore)
        m_restore();
    }

    CScopedRestore(const CScopedRestore &) = delete;
    CScopedRestore &operator=(const CScopedRestore &) = delete;

  private:
    std::function<void()> m_restore;
  };

  // How to put a registry value back as it is now: its type and bytes, or
  // no value when it is missing. For CScopedRestore's last form.
  std::function<void()> KeepRegistryValue(HKEY root, const std::string &subkey, const char *name);

  // Sets an environment variable of this process (NULL removes it) and says
  // how to put it back as it was.
  std::function<void()> ChangeEnvironmentVariable(const char *name, const char *value);
}
