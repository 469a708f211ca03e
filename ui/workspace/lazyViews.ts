// The file viewer and its editor load when a file is first opened; the index
// hands the viewer out as a lazy component so that importing it never pulls
// them into the first chunk.

import { lazy } from 'react';

export const FileViewer = lazy(() => import('./FileViewer').then((module) => ({ default: module.FileViewer })));
