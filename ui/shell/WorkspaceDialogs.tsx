// The workspace's modal dialogs: at most one is open, named by the state's
// `dialog`. Each reports back through the workspace actions.

import { lazy, Suspense } from 'react';
import type { ProjectRecord } from '../api';
import { DeleteProjectDialog, NewProjectDialog, StartChooser, TakeoverDialog } from '../projects';
import type { WorkspaceState } from './workspace';
import type { WorkspaceActions } from './workspaceActions';

// Loads with the settings, when first opened.
const ProjectIntegrationsDialog = lazy(() =>
  import('../settings').then((module) => ({ default: module.ProjectIntegrationsDialog })),
);

export interface WorkspaceDialogsProps {
  workspace: WorkspaceState;
  actions: WorkspaceActions;
  projects: ProjectRecord[];
}

export function WorkspaceDialogs({ workspace, actions, projects }: WorkspaceDialogsProps) {
  // The takeover's result belongs to the opening of the dialog that started it.
  const takeoverSerial = workspace.dialogSerial;
  switch (workspace.dialog) {
    case 'start':
      return (
        <StartChooser onFromScratch={actions.chooseNewProject} onTakeover={actions.chooseTakeover} onClose={actions.closeDialog} />
      );
    case 'new':
      return (
        <NewProjectDialog
          initialDescription={workspace.startBrief ?? ''}
          onClose={actions.closeDialog}
          onStopped={actions.creationStopped}
          onCreated={(project) => {
            actions.closeDialog();
            actions.projectCreated(project.slug);
          }}
        />
      );
    case 'takeover':
      return (
        <TakeoverDialog
          key={workspace.dialogSerial}
          initialRepo={workspace.takeoverRepo}
          onClose={actions.closeDialog}
          onTakenOver={(project) => actions.projectTakenOver(project, takeoverSerial)}
          onOpenConnections={() => actions.openSettings('connections')}
        />
      );
    case 'delete-project':
      return (
        <DeleteProjectDialog
          projects={projects}
          slug={workspace.pendingDeletionSlug}
          onClose={actions.closeDialog}
          onDeleted={(slug) => actions.projectDeleted(projects.find((p) => p.slug === slug) ?? { slug })}
        />
      );
    case 'project-settings': {
      // For the project shown; one that is no longer listed has nothing to set.
      const slug = workspace.activeSlug;
      if (slug === null || !projects.some((project) => project.slug === slug)) return null;
      return (
        <Suspense fallback={null}>
          {/* A new opening, or another project, starts afresh: nothing of the last one lands here. */}
          <ProjectIntegrationsDialog
            key={`${workspace.dialogSerial}\n${slug}`}
            slug={slug}
            onClose={actions.closeDialog}
            onSaved={actions.projectSettingsSaved}
            onOpenConnections={actions.openConnections}
          />
        </Suspense>
      );
    }
    default:
      return null;
  }
}
