/**
 * Gates and approvals: who may decide, the decisions a conversation's cards
 * make, the poll of an approval request, and the rail's approvals inbox.
 */
export { ApprovalsInbox, type ApprovalsInboxProps } from './ApprovalsInbox';
export { approvalPoll, type PollTarget } from './approvalPoll';
export { isApprover } from './approvalRules';
export { gateActions, type DecisionTarget, type GateActionContext, type GateCard, type GateActions } from './gateActions';
export { isGatedPhase, securityFixPrompt } from './gateRules';
export { refusalText } from './refusalText';
export { awaitedRole, decidingRole, isArchitect, mayDecide, overrideRole, requiredRole } from './roles';
export { usePendingApprovalCount } from './usePendingApprovalCount';
