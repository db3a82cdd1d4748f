/*
 * Starts the account record with the top-up address set to the plan page.
 */
#include "AccountState.h"

#include "ServiceConfig.h"

AccountState::AccountState()
    : topUpUrl (getPlanPageUrl())
{
}
