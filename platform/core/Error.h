// The program's one family of failures: each carries the message that the user sees.
#pragma once

#include <stdexcept>
#include <string>

namespace plat {

// Base of every failure the platform layer raises; what() is the user-visible text (UTF-8).
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// The database engine or a table object refused an operation.
class DatabaseError : public Error {
  public:
    using Error::Error;
};

// A file could not be read, written, created or locked.
class IoError : public Error {
  public:
    explicit IoError(const std::string& message, int systemError = 0)
        : Error(message), m_systemError(systemError) {}
    // The system's error number (ENOSPC, EACCES, ...), or 0 when there is none.
    int systemError() const { return m_systemError; }

  private:
    int m_systemError;
};

// A list control was asked for an item it does not hold.
class ListError : public Error {
  public:
    using Error::Error;
};

}  // namespace plat
