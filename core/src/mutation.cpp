// mutation
