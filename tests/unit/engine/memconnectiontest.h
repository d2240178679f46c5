// MemConnectionTest: the base of the tests that compile and run queries
// in-process over the in-memory format driver. Each test gets an empty
// table directory and a connection whose current catalog it is; after the
// test the connection is gone and no table or diagnostic is left behind.
// A test that adds its own objects releases them in its TearDown before
// calling this one's, since they may use the connection.
#pragma once

#include "baseenv.h"
#include "memdriver.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <memory>

class MemConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        UtErrorKeeper::clearAll();
        ASSERT_FALSE(Directory.Path.empty());
        Env = std::make_unique<BaseEnv>();
        Connection = new MemConnection(Env.get());
        ASSERT_EQ(Connection->connectInit(), UTSUCCESS);
        Connection->setCurrentCatalog(Directory.Path.c_str());
    }
    void TearDown() override {
        delete Connection;
        Connection = nullptr;
        MemRegistry::clear();
        UtErrorKeeper::clearAll();
    }

    MemDirectory Directory;
    std::unique_ptr<BaseEnv> Env;
    MemConnection* Connection = nullptr;
};
