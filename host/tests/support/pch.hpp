#pragma once
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <nlohmann/json.hpp>
